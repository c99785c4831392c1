# GRP1: the diagnosis group of the instrument cluster. Its identification
# names the cluster's own description KMBDIAG as its variant.
variant KMBDIAG
job IDENT
  text ID_VALDRA_NR = 6912345
  int ID_SG_ADR = 0x60
  int ID_COD_INDEX = 5
