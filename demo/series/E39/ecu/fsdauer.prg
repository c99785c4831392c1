# FSDAUER: three faults that clearing does not remove.
variant FSDAUER
fault 4711 Lambdasonde
fault 12 Drosselklappe
fault 305 "Temperatur Kuehlmittel"
job FS_LOESCHEN
  text JOB_STATUS = OKAY
job IS_LOESCHEN
  text JOB_STATUS = OKAY
job FS_LESEN
  faults read F_ORT_NR F_ORT_TEXT
  faults none 98 "no faults stored"
  text JOB_STATUS = OKAY
