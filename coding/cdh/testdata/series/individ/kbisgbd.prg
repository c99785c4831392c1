# KBISGBD: the ECU KMB_IND (CBD KBI.C31). It holds SITZ_FAHRER position2
# (computed: position1), SITZ_BEIFAHRER stufe1 (computed), GRUSSLICHT aus
# (computed: ein) and KLIMA_MODUS auto (computed).
variant KBISGBD
memory 0x500 00 02 00 01 00 00 00 01
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERINDEX_LESEN
  text CI = "31"
  text HW = ""
  text SW = ""
  text VERSION = ""
