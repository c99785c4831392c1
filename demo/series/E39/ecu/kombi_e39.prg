# KOMBI_E39: the instrument cluster's own description: 12345 miles by
# STATUS_AIF_GWSZ_LESEN; AIF_GWSZ_LESEN, listed after it, would give 99 km.
variant KOMBI_E39
job IDENT
  text ID_VALDRA_NR = 6912377
job STATUS_AIF_GWSZ_LESEN
  long STAT_GWSZ_WERT = 12345
  text STAT_GWSZ_EINH = miles
  text JOB_STATUS = OKAY
job AIF_GWSZ_LESEN
  long STAT_GWSZ_WERT = 99
  text STAT_GWSZ_EINH = km
  text JOB_STATUS = OKAY
