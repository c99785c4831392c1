# VPLMSGBD: the light module LM of the batch coding tests, coded by
# X10CABD from the CBD KMV.C02.
variant VPLMSGBD
memory 0x100 00 00 00 00 00 00
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
