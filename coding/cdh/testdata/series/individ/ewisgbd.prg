# EWISGBD: the ECU EWS_IND (CBD EWI.C33), disabled by the SGVT file. It holds
# QUITTUNG ein.
variant EWISGBD
memory 0x700 00 01
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERINDEX_LESEN
  text CI = "33"
  text HW = ""
  text SW = ""
  text VERSION = ""
