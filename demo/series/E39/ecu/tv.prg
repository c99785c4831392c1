# tv.prg: the TV module of the demo vehicle on the raw-telegram interface at
# 0x3A, identification bytes of software 04; the coding byte at 0x10 is the
# delivery state 00 (picture while driving not switched).
variant TV
address 0x3A
memory 0x0000 22 04 01 00 00 00 00 00
memory 0x0010 00
telegram 3A 06 08 ?? ?? ?? = 3A len A0 mem(t3t4,t5) xor
telegram 3A ?? 0A ?? ?? * write(t3t4,t5..) = 3A len A0 xor
