# kmbsgbd.prg: the ECU KMB_E89 of the fixture series X10 (ECU description
# KMBSGBD) for the coding scripts: its identity and its coding jobs. Its coding
# memory starts as 0xFF.
variant KMBSGBD
job IDENT
  text JOB_STATUS = OKAY
  text CODIERINDEX = 05
  text HARDWARE_NUMMER = 02
  text SOFTWARE_NUMMER = 12
job CODIERDATEN_SCHREIBEN
  coding write ANTWORT
  text JOB_STATUS = OKAY
job CODIERDATEN_LESEN
  coding read DATEN
