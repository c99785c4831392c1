# eml.prg: the demo vehicle's throttle module (electronic throttle, ECU type
# 28), adapted over raw telegrams at the interface's wake-up address. Its
# adaptation runs through five stages: each stage telegram (code 05) is
# answered with the stage the module has reached, the follow-up (code 0C)
# confirms it; the fifth confirmation ends the adaptation. The start
# telegram (22 04 00) is accepted at any time. Each answer list is walked
# once per vehicle state, so a second adaptation of the same vehicle finds
# the module in its last stage (a reset of the simulated vehicle, SimReset,
# starts it afresh).
variant EML
address 0x00
telegram 22 09 06 05 00 F9 60 04 = 22 len A0 01 00 00 00 xor | 22 len A0 02 00 00 00 xor | 22 len A0 03 00 00 00 xor | 22 len A0 04 00 00 00 xor | 22 len A0 05 00 00 00 xor
telegram 22 09 06 0C 00 F9 60 04 = 22 len A0 01 00 00 00 xor | 22 len A0 02 00 00 00 xor | 22 len A0 03 00 00 00 xor | 22 len A0 04 00 00 00 xor | 22 len A0 05 00 00 00 xor
telegram 22 04 00 = 22 len A0 xor
telegram_error 19 "throttle module does not answer"
