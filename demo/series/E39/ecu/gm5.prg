# gm5.prg: the body module GM5 at address 0x00, which drives the window
# lifters. Memory byte 0 holds the window lifters' comfort function (bit 0
# set: on); the series' VM programs read it with service 08 (address high,
# low, count) and write it with service 0A (address high, low, data).
variant GM5
address 0x00
memory 0x0000 00 00 00 00 00 00 00 00
# Its identification at 0x100, read by IDP9GM5.000: coding index 01, hardware 05.
memory 0x0100 01 05 00 05 00 FF 00 00
telegram 00 06 08 ?? ?? ?? = 00 len A0 mem(t3t4,t5) xor
telegram 00 ?? 0A ?? ?? * write(t3t4,t5..) = 00 len A0 xor
# Coding through the series' script E39CABD (CBD GM5.C01, coding index 01).
job CODIERINDEX_LESEN
  text CI = "01"
  text HW = "05"
  text SW = "21"
  text VERSION = ""
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
