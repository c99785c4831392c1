# LMSGBD: the light module; it holds the vehicle order.
variant LMSGBD
value FA = X10_0399#205*430
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
job CODIERINDEX_LESEN
  text CI = "10"
  text HW = "02"
  text SW = "12"
  text VERSION = ""
