# DMESGBD: the engine electronics; it holds the vehicle order (the jobs keep
# what FA_WRITE stores), its coding index job gives only a hardware number.
variant DMESGBD
value FA = E39_#0399$205
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
job CODIERINDEX_LESEN
  text CI = ""
  text HW = "20"
  text SW = ""
  text VERSION = ""
