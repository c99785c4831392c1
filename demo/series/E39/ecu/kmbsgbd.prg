# KMBSGBD: the instrument cluster of the base vehicle; it holds the ZCS.
variant KMBSGBD
value GM = 5A3000010
value SA = 3500000000000000G
value VN = 00000000003
job ZCS_LESEN
  text GM = ${GM}
  text SA = ${SA}
  text VN = ${VN}
job ZCS_SCHREIBEN
  store GM = $1
  store SA = $2
  store VN = $3
job CODIERINDEX_LESEN
  text CI = "05"
  text HW = "01"
  text SW = "11"
  text VERSION = ""
job FGNR_LESEN
  text FGNR = WVLD0000000000089
# The identification the API's ECU lists read: a hardware number of seven
# characters and coding index 5.
job IDENT
  text ID_VALDRA_NR = 6912345
  int ID_COD_INDEX = 5
# Coding through the series' script E39CABD (CBD KMB_E89.C05: word units,
# most significant byte first, block 1 from word 0x100, the CBD's word
# addresses counted in bytes). Its language, the individual value SPRACHE at
# word 0x109 (bytes 0x212 and 0x213), holds "englisch" (12 34), where the
# vehicle's ZCS computes "deutsch" (56 78).
memory 0x0212 12 34
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
