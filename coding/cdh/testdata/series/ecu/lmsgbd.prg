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
# The identification the API's ECU lists read: a hardware number of eight
# characters (too long for the list) and coding index 10.
job IDENT
  text ID_VALDRA_NR = 69123456
  int ID_COD_INDEX = 10
