# bmb.prg: the on-board monitor of the demo vehicle on the raw-telegram
# interface at 0x3B. Identification bytes 6 and 7 (18 97: week 24 of the 151
# series) name a unit that takes the chosen program directly, without the
# alternative one first. The coding byte at 0x10 is the delivery state 00.
variant BMB
address 0x3B
memory 0x0000 31 02 05 00 00 00 18 97
memory 0x0010 00
telegram 3B 06 08 ?? ?? ?? = 3B len A0 mem(t3t4,t5) xor
telegram 3B ?? 0A ?? ?? * write(t3t4,t5..) = 3B len A0 xor
