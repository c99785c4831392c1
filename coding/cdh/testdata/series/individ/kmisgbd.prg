# KMISGBD: the ECU KM_IND (CBD KMI.C34). It holds QUITTUNG ein.
variant KMISGBD
memory 0x800 00 01
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERINDEX_LESEN
  text CI = "34"
  text HW = ""
  text SW = ""
  text VERSION = ""
