# ewssyn.prg: the immobiliser of the synchronisation script a_ewssyn. Every
# job answers JOB_STATUS OKAY; a test puts the ECU in again with a job
# answering otherwise. EWS_READ_FGNR answers the identity value FGNR.
variant EWSSYN
value FGNR = WVLD0000000000089
job TEST_EGS_VORHANDEN_DS2
  text JOB_STATUS = OKAY
job TEST_EGS_VORHANDEN_K2
  text JOB_STATUS = OKAY
job EWS_HANDSCHALTER_HANDEINGABE_MODE
  text JOB_STATUS = OKAY
job EWS_SCHNITTSTELLE_ERMITTELN
  text EWS_SCHNITTSTELLE = CAS
  text JOB_STATUS = OKAY
job EWS2SS_ABGLEICH
  text JOB_STATUS = OKAY
job EWS3SS_ABGLEICH
  text EWS_RESULT_TEXT = ABGLEICH OK
  text JOB_STATUS = OKAY
job EWS_READ_FGNR
  text EWS_FGNR = ${FGNR}
  text JOB_STATUS = OKAY
