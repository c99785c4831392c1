# KMBDIAG: the instrument cluster as its diagnosis group identifies it: a valid
# AIF with 12 free programming entries and programming state 3.
variant KMBDIAG
job IDENT
  text ID_VALDRA_NR = 6912345
  int ID_SG_ADR = 0x60
  int ID_COD_INDEX = 5
job AIF_LESEN
  text AIF_ZB_NR = 6900001
  int AIF_ANZ_FREI = 12
job FLASH_PROGRAMMIER_STATUS_LESEN
  int FLASH_PROGRAMMIER_STATUS = 3
