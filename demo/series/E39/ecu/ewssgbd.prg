# EWSSGBD: the immobiliser; its ZCS is unprogrammed (all "F") until ZCS_SCHREIBEN
# stores one, its coding index job gives only a version number, its vehicle
# number is the short form.
variant EWSSGBD
value GM = FFFFFFFFP
value SA = FFFFFFFFFFFFFFFFE
value VN = FFFFFFFFFFF
job ZCS_LESEN
  text GM = ${GM}
  text SA = ${SA}
  text VN = ${VN}
job ZCS_SCHREIBEN
  store GM = $1
  store SA = $2
  store VN = $3
job CODIERINDEX_LESEN
  text CI = ""
  text HW = ""
  text SW = ""
  text VERSION = "0A"
job FGNR_LESEN
  text FGNR = 1234567
