# ihk.prg: the climate control of the demo vehicle (ECU row IHK..) on the
# raw-telegram interface at 0x5B. Status byte 0 has the automatic
# recirculation off (bit 1 clear: UMLd) and no rear ventilation fitted;
# byte 1 is the software 08, a current unit whose ZCS needs no change. The
# coding byte at 0x10 is the delivery state 00.
variant IHK
address 0x5B
memory 0x0000 00 08 12 03 00 00 00 00
memory 0x0010 00
telegram 5B 06 08 ?? ?? ?? = 5B len A0 mem(t3t4,t5) xor
telegram 5B ?? 0A ?? ?? * write(t3t4,t5..) = 5B len A0 xor
