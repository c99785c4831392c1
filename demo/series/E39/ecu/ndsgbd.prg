# NDSGBD: the ECU ND_E89 of the base vehicle; its coding memory holds LICHT
# "ein" (01 .. 28 from 0x100) and SPIEGEL "ein" (03 B5 at 0x128, 02 34 under
# the masks 12 34).
variant NDSGBD
memory 0x100 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28
memory 0x128 03 B5
job CODIERDATEN_LESEN
  coding read DATEN
