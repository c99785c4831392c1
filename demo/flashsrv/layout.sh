#!/usr/bin/env bash
# Lays out flashsrv's demo working directory in OUT: both decision matrices
# (CR LF, as they come from Windows), the demo unit's description unit.txt, and
# flash.db built by tools/flashdb from srec_cat images (the application package
# Pckg_01 and the bug application rombug) and the phone module's images
# (efs_recover and R3H, cut into the simulated module's blocks by flashdb).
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
# The bug application begins with the header the unit reads its version from.
printf 'TCU-Bug V2.22C\0' >bughead.bin
srec_cat bughead.bin -binary -offset 0x50000 -generate 0x5000F 0x50400 -repeat-string "rombug " \
  -o bug.s28 -motorola -address-length=3 -obs=32
# The phone module's images from srec_cat binaries.
srec_cat -generate 0 0x800 -repeat-string "efs_recover " -o efs.bin -binary
srec_cat -generate 0 0x7800 -repeat-string "R3H phone application " -o r3h.bin -binary
python3 "$top/tools/flashdb/flashdb.py" flash.db --srec Pckg_01 app.s37 --srec rombug bug.s28 \
  --phone-bin efs_recover efs.bin --phone-bin R3H r3h.bin
