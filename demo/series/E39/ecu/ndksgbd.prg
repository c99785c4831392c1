# NDKSGBD: the ECU DME_NK of the base vehicle, coded by E39CABD from the
# CBD NDK.C21; its coding memory holds other values than the base key
# gives (LICHT all 00 and AB CD in its masked word). It tells its data
# organisation (word units, most significant byte first, free addressing).
variant NDKSGBD
memory 0x300 00 00 00 00 AB CD
job DATENORGANISATION
  int EINHEIT = 2
  int MSB = 1
  int BLOCK = 0
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERINDEX_LESEN
  text CI = "21"
  text HW = ""
  text SW = ""
  text VERSION = ""
