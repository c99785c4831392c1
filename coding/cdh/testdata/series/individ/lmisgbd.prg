# LMISGBD: the ECU LM_IND (CBD LMI.C32). It holds GRUSSLICHT kurz (computed: ein).
variant LMISGBD
memory 0x600 00 02
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERINDEX_LESEN
  text CI = "32"
  text HW = ""
  text SW = ""
  text VERSION = ""
