# EWS90SGBD: the immobiliser EWS_E90; its identification is a software
# number and a coding index.
variant EWS90SGBD
job CODIERINDEX_LESEN
  text CI = "04"
  text HW = ""
  text SW = "31"
  text VERSION = ""
