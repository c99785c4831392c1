# c_ews.prg: the immobiliser; characters 4 to 7 of its long VIN (3A51) name a
# vehicle type that is neither an estate body nor a security vehicle.
variant C_EWS
job c_fg_lesen
  text JOB_STATUS = OKAY
  text FG_NR = "WBA3A51000AB12345"
# Its coding index, which the coding library's ECU scans read through the
# series' script E39CABD: 01, as its CBD ews.c01 names it.
job CODIERINDEX_LESEN
  text CI = "01"
  text HW = ""
  text SW = ""
  text VERSION = ""
# The same immobiliser at address 0x44, as immotool reaches it with telegrams
# (an EWS3 unit in use, EWS type 3; docs/runtime.md, the worked immobiliser):
# block 0 customer data, block 1 the demo vehicle's VIN WBADN11070GC12345,
# blocks 4 and 5 its ZCS 5A3000010 3500000000000002I 00000000003, the header
# at 0xC0, the mark of a unit in use at 0xC2. The write-back enters a new ZCS
# into blocks 4 and 5 (EINTRAGEN_ZCS).
address 0x44
telegram 44 04 00 = 44 len A0 01 02 03 04 05 80 07 08 09 0A 0B 0C xor
telegram 44 04 08 = 44 len A0 01 20 30 40 50 xor
telegram 44 04 60 = 44 len A0 mem(0xC0,2) xor
telegram 44 06 61 ?? ?? write(0xC0,t3..t4) = 44 len A0 xor
telegram 44 05 69 ?? = 44 len A0 t3 mem(t3*16,16) xor
telegram 44 ?? 6A ?? 00 * write(t3*16,t5..) = 44 len A0 xor
telegram 44 04 6B = 44 len A0 mem(0xC2,1) xor
telegram 44 04 67 = 44 len A0 xor
telegram 44 04 9F = 44 len A0 xor
memory 0x00 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0
memory 0x10 20 2C A3 57 04 10 07 01 03 01 08 31 05 54 FF FF
memory 0x40 5A 30 00 01 00 35 00 00 00 00 00 00 02 12 00 00
memory 0x50 00 00 00 03 FF FF FF FF FF FF FF FF FF FF FF FF
memory 0xC0 12 34 00
