# LMSGBD: the light module; it holds the vehicle order.
variant LMSGBD
value FA = X10_0399#205*430
job FA_READ
  text FA = ${FA}
job FA_WRITE
  store FA = $0
