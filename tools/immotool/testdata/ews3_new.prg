# A new EWS3 immobiliser, never written: its blocks and header read FF and it
# tests virgin (bit 7 of the virgin mark FF).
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
