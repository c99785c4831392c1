# KM90SGBD: the cluster KM_E90; its identification is a hardware, a software
# and a version number (its coding index is there for the ident table, which
# takes no ECU without one).
variant KM90SGBD
job CODIERINDEX_LESEN
  text CI = "09"
  text HW = "20"
  text SW = "30"
  text VERSION = "07"
