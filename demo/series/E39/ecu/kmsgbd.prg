# KMSGBD: the older cluster; it holds the ZCS and the vehicle order.
variant KMSGBD
value GM = 5A3000010
value SA = 3500000000000000G
value VN = 00000000003
value FA = E39_0399#205
job ZCS_LESEN
  text GM = ${GM}
  text SA = ${SA}
  text VN = ${VN}
job ZCS_SCHREIBEN
  store GM = $1
  store SA = $2
  store VN = $3
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
job CODIERINDEX_LESEN
  text CI = "02"
  text HW = ""
  text SW = ""
  text VERSION = ""
