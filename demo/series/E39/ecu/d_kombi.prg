# D_KOMBI: the instrument cluster as the distance reading asks it. Its
# identification names the variant KOMBI_E39, whose jobs list the distance jobs
# "STATUS_AIF_GWSZ_LESEN" and "AIF_GWSZ_LESEN" in this order.
variant KOMBI_E39
job IDENT
  text ID_VALDRA_NR = 6912377
  int ID_SG_ADR = 0x80
