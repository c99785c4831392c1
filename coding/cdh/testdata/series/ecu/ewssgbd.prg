# EWSSGBD: the immobiliser; its ZCS is unprogrammed (all "F"), its coding
# index job gives only a version number, its vehicle number is the short form.
variant EWSSGBD
job ZCS_LESEN
  text GM = FFFFFFFFP
  text SA = FFFFFFFFFFFFFFFFE
  text VN = FFFFFFFFFFF
job CODIERINDEX_LESEN
  text CI = ""
  text HW = ""
  text SW = ""
  text VERSION = "0A"
job FGNR_LESEN
  text FGNR = 1234567
