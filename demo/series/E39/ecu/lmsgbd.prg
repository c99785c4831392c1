# lmsgbd.prg: the demo vehicle's light module LM_E89 (ECU type 24): coded
# through its SGET record's script LMCABD (the series' body) with the CBD
# LMS.C10; its coding index reads 11 through the coding script (the series'
# version table disables index 10 without ASW 400). It answers the series'
# VM programs at address 0x52.
#
# Coding memory (telegram service 08 reads: address high, low, count):
#   0x00-0x07  identification for IDP9LM.000: value 10, unused, unused, kind 5
#              (coding index), unused, unused
#   0x10-0x16  the vehicle data it keeps a copy of, for LM9FGRD.VM: the short
#              VIN GC12345 (two letters, five digits in half bytes) and the
#              total distance in hundreds of km (0x04D2: 123400 km)
#   0x100-     the coding data (lms.c10: word units, most significant byte
#              first), never coded at delivery
variant LMSGBD
address 0x52
memory 0x0000 10 FF FF 05 FF FF 00 00
memory 0x0010 47 43 12 34 50 04 D2
telegram 52 06 08 ?? ?? ?? = 52 len A0 mem(t3t4,t5) xor
telegram_error 19 "light module does not answer"
job CODIERINDEX_LESEN
  text CI = "11"
  text HW = "02"
  text SW = "12"
  text VERSION = "01"
value FA = E39_0399#205*430
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
job IDENT
  text ID_VALDRA_NR = 69123456
  int ID_COD_INDEX = 11
job FGNR_LESEN
  text FGNR = WBADN11070GC12345
job DATENORGANISATION
  int EINHEIT = 2
  int MSB = 1
  int BLOCK = 0
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
