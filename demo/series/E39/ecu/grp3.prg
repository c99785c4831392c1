# GRP3: the diagnosis group of the light module, variant LMDIAG. Its hardware
# number has eight digits (not valid).
variant LMDIAG
job IDENT
  text ID_VALDRA_NR = 69123456
  int ID_SG_ADR = 0x70
