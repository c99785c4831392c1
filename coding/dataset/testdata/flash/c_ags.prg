# c_ags.prg: the transmission ECU's identification.
variant C_AGS
job IDENT
  text AGS_IDENT = 7512345
  text JOB_STATUS = OKAY
