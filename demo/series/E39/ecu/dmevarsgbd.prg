# dmevarsgbd.prg: an engine ECU programmed with variants (coding script
# e39vpabd). VARIANTE_SCHREIBEN stores its two fields as VAR and CS;
# VARIANTE_LESEN answers the words VAR, CS and FREE, IDENT the variant number
# VARNR; CODIER_CHECKSUMME_STATUS answers CHECKSUM. A test replaces the values
# by putting the ECU in again with other `value` lines.
variant DMEVAR
value VAR = 4660
value CS = 10
value FREE = 3
value VARNR = 07
value CHECKSUM = OKAY
job VARIANTE_SCHREIBEN
  store VAR = $1
  store CS = $2
  text JOB_STATUS = OKAY
job VARIANTE_LESEN
  word VARIANTE = ${VAR}
  word CS = ${CS}
  word FREE_VARIANTEN = ${FREE}
  text JOB_STATUS = OKAY
job IDENT
  text ID_VARIANTEN_NR = ${VARNR}
  text JOB_STATUS = OKAY
job CODIER_CHECKSUMME_STATUS
  text JOB_STATUS = ${CHECKSUM}
