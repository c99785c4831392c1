# ALTSGBD: the older ECU SG_ALT of the series' family file, which the demo
# vehicle does not carry: it does not answer, so the scans pass it over.
variant ALTSGBD
job CODIERINDEX_LESEN
  noanswer
