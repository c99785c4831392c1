# FSKLAR: two faults; the first clearing is refused, the second clears them,
# after which reading the fault memory answers 98.
variant FSKLAR
fault 17 Tankgeber
fault 18 Pumpe
job FS_LOESCHEN
  fails 1 19 "ECU does not answer"
  faults clear
  text JOB_STATUS = OKAY
job IS_LOESCHEN
  text JOB_STATUS = OKAY
job FS_LESEN
  faults read F_ORT_NR F_ORT_TEXT
  faults none 98 "no faults stored"
  text JOB_STATUS = OKAY
