# DMESGBD: the engine electronics; it holds the vehicle order (the jobs keep
# what FA_WRITE stores); its coding index job identifies it with coding index
# 01, hardware 20 and software 07, so the scans of the series find it.
variant DMESGBD
value FA = E39_#0399$205
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
job CODIERINDEX_LESEN
  text CI = "01"
  text HW = "20"
  text SW = "07"
  text VERSION = ""
