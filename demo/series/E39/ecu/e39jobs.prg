# The job list of the coding script E39CABD (its job JOB_ERMITTELN reads it
# here) and the keeper of the parameters its job PARAMETER_MERKEN sends.
variant E39JOBS
job JOB_ERMITTELN
  text JOB_ANZAHL = 3
  text JOB_1 = ZCS_LESEN
  text JOB_2 = FA_READ
  text JOB_3 = PARAMETER_MERKEN
job PARAMETER_MERKEN
  store PARAM_A = $1
  store PARAM_B = $2
  store PARAM_C = $3
job PARAMETER_LESEN
  text A = ${PARAM_A}
  text B = ${PARAM_B}
  text C = ${PARAM_C}
