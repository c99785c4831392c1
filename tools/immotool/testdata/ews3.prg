# An EWS3 immobiliser in use (EWS type 3): VIN WBAAL31060PK12345 in block 1,
# ZCS 01234567H 0123456789ABCDEFI 0000012345U in blocks 4 and 5, header 1234.
variant EWS3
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
memory 0x10 20 2C A2 95 0C 10 06 01 95 01 08 31 05 30 FF FF
memory 0x20 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F
memory 0x30 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F
memory 0x40 01 23 45 67 11 01 23 45 67 89 AB CD EF 12 00 00
memory 0x50 01 23 45 1E FF FF FF FF FF FF FF FF FF FF FF FF
memory 0x60 60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F
memory 0x70 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F
memory 0x80 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F
memory 0x90 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F
memory 0xA0 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF
memory 0xB0 B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF
memory 0xC0 12 34 00
