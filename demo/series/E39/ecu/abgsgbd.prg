# abgsgbd.prg: the demo vehicle's airbag unit ABG, a newer unit of coding
# index 31 (a 10-character equipment block, coding after the 2-byte login).
#
# It answers the series' VM programs at address 0x4A (telegram service 08
# reads: address high, low, count).
#
# Coding memory:
#   0x00-0x07    identification for IDP9ABG.000: value 31, unused, unused,
#                kind 5 (coding index), unused, unused
#   0x100-0x113  the equipment block twice (1A2B3C4D5E), which the immobiliser's
#                customer data record 8 also holds (d_0044.prg)
#   0x200-0x235  the equipment flags of abg.c31, one word each, first byte 01
#                "aktiv" or 00 "nicht_aktiv": belt tensioners, the two-stage
#                front airbags, front side airbags and seat-occupancy
#                detection fitted; head and rear side airbags not
# The unit is locked (lock bytes 0 0 0), so its own block counts.
variant ABGSGBD
address 0x4A
memory 0x0000 31 FF FF 05 FF FF 00 00
telegram 4A 06 08 ?? ?? ?? = 4A len A0 mem(t3t4,t5) xor
telegram_error 19 "airbag unit does not answer"
memory 0x100 1A 2B 3C 4D 5E 1A 2B 3C 4D 5E
memory 0x200 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00

job IDENT
  text ID_COD_INDEX = "31"
  text ID_HW_NR = "12"
  text ID_SW_NR = "07"
  text JOB_STATUS = OKAY
job CODIERINDEX_LESEN
  text CI = "31"
  text HW = "12"
  text SW = "07"
  text VERSION = "03"
  text JOB_STATUS = OKAY
job VERRIEGELUNG_LESEN
  byte BYTE1 = 0
  byte BYTE2 = 0
  byte BYTE3 = 0
  text JOB_STATUS = OKAY
job C_LOGIN
  text JOB_STATUS = OKAY
job SECURITY_CHANGE
  text JOB_STATUS = OKAY
# the equipment block, as job-data blocks of unit 1 at address 256
job C_C_LESEN
  coding read CODIER_DATEN
  text JOB_STATUS = OKAY
job C_C_AUFTRAG
  coding write ANTWORT
  text JOB_STATUS = OKAY
# the coding script's jobs: word units, most significant byte first
job DATENORGANISATION
  int EINHEIT = 2
  int MSB = 1
  int BLOCK = 0
  text JOB_STATUS = OKAY
job CODIERDATEN_LESEN
  coding read DATEN
  text JOB_STATUS = OKAY
job CODIERDATEN_SCHREIBEN
  coding write DATEN
  text JOB_STATUS = OKAY
