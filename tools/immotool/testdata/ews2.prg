# An immobiliser of another kind (not EWS3, EWS type 2: four coding-data bytes),
# in use: VIN WBAZZ99999ZZ00001 in block 1, header 1234; whole blocks are written
# as 44 15 6A n and 16 bytes; virgin by bit 4.
variant EWS2
address 0x44
telegram 44 04 00 = 44 len A0 01 02 03 04 05 00 07 08 09 0A 0B 0C xor
telegram 44 04 08 = 44 len A0 08 20 30 40 xor
telegram 44 04 60 = 44 len A0 mem(0xC0,2) xor
telegram 44 06 61 ?? ?? write(0xC0,t3..t4) = 44 len A0 xor
telegram 44 05 69 ?? = 44 len A0 t3 mem(t3*16,16) xor
telegram 44 15 6A ?? * write(t3*16,t4..t19) = 44 len A0 xor
telegram 44 04 6B = 44 len A0 mem(0xC2,1) xor
telegram 44 04 67 = 44 len A0 xor
telegram 44 04 9F = 44 len A0 xor
memory 0x00 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0
memory 0x10 20 2C A8 E3 24 92 49 26 38 C0 00 00 01 56 FF FF
memory 0xC0 12 34 00
