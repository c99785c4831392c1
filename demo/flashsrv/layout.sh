#!/usr/bin/env bash
# Lays out flashsrv's demo working directory in OUT: both decision matrices
# (CR LF, as they come from Windows), the demo unit's description unit.txt, and
# flash.db built by tools/flashdb from srec_cat images (the application package
# Pckg_01 and the bug application rombug) and the phone module's images
# (efs_recover and R3H, in the simulated module's block format).
#     demo/flashsrv/layout.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=$1
mkdir -p "$out"
cd "$out"
printf ';part number,index,new part number,new index,flash,package\r\n1234567,05,1234568,06,YES,Pckg_01\r\n' \
  >TCU_SW_Packages.txt
printf ';serial-number code,phone-module version\r\nABC,R3H\r\nXYZ,R3E\r\n' >TCU_NAD_SE_Code.txt
cp "$here/unit.txt" unit.txt
srec_cat -generate 0x10000 0x14000 -repeat-string "Pckg_01 demo application " \
  -o app.s37 -motorola -address-length=4 -obs=32
srec_cat -generate 0x50000 0x50400 -repeat-string "rombug " -o bug.s28 -motorola -address-length=3 -obs=32
python3 - <<'PY'
# Phone-module images: 257-byte blocks, a flag byte (1 in the last block) and
# 256 bytes, the first block's bytes beginning with the image name and a NUL.
def image(name, blocks):
    data = (name.encode() + b"\0").ljust(blocks * 256, b"\xa5")
    return b"".join(bytes([1 if b == blocks - 1 else 0]) + data[b * 256:(b + 1) * 256] for b in range(blocks))
open("efs.bin", "wb").write(image("efs_recover", 8))
open("r3h.bin", "wb").write(image("R3H", 120))
PY
python3 "$top/tools/flashdb/flashdb.py" flash.db --srec Pckg_01 app.s37 --srec rombug bug.s28 \
  --phone efs_recover efs.bin --phone R3H r3h.bin
