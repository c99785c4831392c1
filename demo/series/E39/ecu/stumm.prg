# STUMM: an ECU listed for the ZCS that does not answer.
variant STUMM
job ZCS_LESEN
  noanswer
job FA_READ
  noanswer
job CODIERINDEX_LESEN
  noanswer
job FGNR_LESEN
  noanswer
