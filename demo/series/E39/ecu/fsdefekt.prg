# FSDEFEKT: both clearing jobs are refused twice; one fault stays.
variant FSDEFEKT
fault 77 Steuergeraet
job FS_LOESCHEN
  fails 2 19 "ECU does not answer"
  faults clear
job IS_LOESCHEN
  fails 2 19 "ECU does not answer"
job FS_LESEN
  faults read F_ORT_NR F_ORT_TEXT
  faults none 98 "no faults stored"
  text JOB_STATUS = OKAY
