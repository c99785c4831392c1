# dwa.prg: the alarm system of the demo vehicle on the raw-telegram interface
# at 0x41. Its identification bytes 45 04 tell the variant with tilt sensor
# (variant 1), software 21, hardware 07; the coding byte at 0x10 is still the
# delivery state 00, which the retrofit's coding program overwrites.
variant DWA
address 0x41
memory 0x0000 45 04 21 07 00 00 00 00
memory 0x0010 00
telegram 41 06 08 ?? ?? ?? = 41 len A0 mem(t3t4,t5) xor
telegram 41 ?? 0A ?? ?? * write(t3t4,t5..) = 41 len A0 xor
