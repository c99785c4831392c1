# LMDIAG: the light module as its diagnosis group identifies it: an AIF whose
# assembly number holds a letter, never programmed (answer 98).
variant LMDIAG
job IDENT
  text ID_VALDRA_NR = 69123456
  int ID_SG_ADR = 0x70
job AIF_LESEN
  text AIF_ZB_NR = 69A0001
  int AIF_ANZ_FREI = 0
job FLASH_PROGRAMMIER_STATUS_LESEN
  error 98 "no programming done"
