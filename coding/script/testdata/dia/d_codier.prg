# d_codier.prg: a coding ECU for the coding scripts' diagnostic functions:
# results of every kind, a coding write, and jobs that end in runtime errors.
variant D_CODIER
job IDENT
  set 1
  text JOB_STATUS = OKAY
  text VARIANTE = D_CODIER
  int TEMPERATUR = -12
  int AUS = 0
  real SPANNUNG = 12.5
  binary DATEN = 01 A2 FF
  set 2
  text JOB_STATUS = OKAY
job STATUS_FEHLER
  text JOB_STATUS = ERROR_ECU_REJECTED
job CODIERDATEN_SCHREIBEN
  coding write CODIER_ANTWORT
job FEHLER_19
  error 19 "ECU does not answer"
job FEHLER_20
  error 20 "ECU answers wrongly"
job FEHLER_25
  error 25 "ECU rejects the request"
job FEHLER_26
  error 26 "ECU reports a negative answer"
