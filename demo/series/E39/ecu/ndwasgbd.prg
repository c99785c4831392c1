# NDWASGBD: the ECU LM_NW of the base vehicle, one of two ECUs coded by
# E39CABD from the CBD NDW.C22. Its coding memory holds 00 00 00 00 00 00 from
# 0x500 until it is coded. It tells its data organisation (word units, most
# significant byte first, free addressing) and holds the base vehicle's VIN.
variant NDWASGBD
memory 0x500 00 00 00 00 00 00
job DATENORGANISATION
  int EINHEIT = 2
  int MSB = 1
  int BLOCK = 0
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
job CODIERINDEX_LESEN
  text CI = "22"
  text HW = ""
  text SW = ""
  text VERSION = ""
job FGNR_LESEN
  text FGNR = WVLD0000000000089
