# navtel.prg: the navigation unit's raw telegrams. They go out on the
# interface's wake-up address 0 and carry the unit's address first (3B; 7F,
# or ED with the simulation switch, for the identification). The runtime hands
# every telegram of address 0 to the first description of that address, so
# another unit that answers raw telegrams there adds its rules to this file.
#
#   3B 04 00  identification: unit number 03 (bytes 14-15, a unit with the
#             announcement mode), its mode number 06 (bytes 12-13)
#   3B 04 06  the three language bytes (answer bytes 5-7)
#   3B 0A 07  writes the three language bytes (telegram bytes 5-7)
#
# Coding memory 0x0000-0x0002: the languages, a code per byte with bit 7 for
# the female voice: German, English (British), French, female voice.
variant NAVTEL
address 0x00
telegram 7F 04 00 = 7F len A0 xor
telegram ED 04 00 = ED len A0 xor
telegram 3B 04 00 = 3B len A0 69 34 12 07 04 21 00 02 00 30 36 30 33 xor
telegram 3B 04 06 = 3B len A0 00 00 mem(0,3) xor
telegram 3B 0A 07 01 FF ?? ?? ?? 00 write(0,t5..t7) = 3B len A0 xor
memory 0x0000 80 81 86
