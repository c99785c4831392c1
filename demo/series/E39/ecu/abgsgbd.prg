# abgsgbd.prg: the demo vehicle's airbag unit ABG, a newer unit of coding
# index 31 (a 10-character equipment block, coding after the 2-byte login).
#
# Coding memory:
#   0x100-0x113  the equipment block twice (1A2B3C4D5E), which the immobiliser's
#                customer data record 8 also holds (d_0044.prg)
#   0x200-0x235  the equipment flags of abg.c31, one word each, first byte 01
#                "aktiv" or 00 "nicht_aktiv": belt tensioners, the two-stage
#                front airbags, front side airbags and seat-occupancy
#                detection fitted; head and rear side airbags not
# The unit is locked (lock bytes 0 0 0), so its own block counts.
variant ABGSGBD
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
