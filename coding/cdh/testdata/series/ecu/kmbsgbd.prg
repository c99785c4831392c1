# KMBSGBD: the instrument cluster of the fixture vehicle; it holds the ZCS.
variant KMBSGBD
value GM = 5A3000010
value SA = 3500000000000000G
value VN = 00000000003
job ZCS_LESEN
  text GM = ${GM}
  text SA = ${SA}
  text VN = ${VN}
