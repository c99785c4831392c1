# abgsgbd.prg (replacement): a new airbag unit ABG from the parts store, of the
# same coding index 31 as the fitted one (a 10-character equipment block,
# coding after the 2-byte login), hardware 12, software 08. It comes blank:
# no equipment block and no coding (its coding memory holds only its
# identification), and it is not locked (lock bytes FF FF FF), so the block
# the read half saved, or the immobiliser's copy, is what it gets.
# demo/exchange puts it in place of the fitted unit.
variant ABGSGBD
# At address 0x4A, as the fitted unit: its identification for IDP9ABG.000 at
# 0x00 (value 31, kind 5: the coding index); nothing else in its memory.
address 0x4A
memory 0x0000 31 FF FF 05 FF FF 00 00
telegram 4A 06 08 ?? ?? ?? = 4A len A0 mem(t3t4,t5) xor
telegram_error 19 "airbag unit does not answer"

job IDENT
  text ID_COD_INDEX = "31"
  text ID_HW_NR = "12"
  text ID_SW_NR = "08"
  text JOB_STATUS = OKAY
job CODIERINDEX_LESEN
  text CI = "31"
  text HW = "12"
  text SW = "08"
  text VERSION = "03"
  text JOB_STATUS = OKAY
job VERRIEGELUNG_LESEN
  byte BYTE1 = 255
  byte BYTE2 = 255
  byte BYTE3 = 255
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
