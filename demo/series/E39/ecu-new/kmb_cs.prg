# kmb_cs.prg (replacement): the coding access of a new instrument cluster from
# the parts store. Its service-interval type is still the factory's 0000 (bytes
# 21 and 22 of the coding block c_s_lesen answers); the cluster exchange reads
# the old cluster's type before the exchange and writes it with c_s_auftrag.
# demo/exchange puts it in place of the fitted cluster's.
variant KMB_CS
job c_s_lesen
  text JOB_STATUS = OKAY
  binary CODIER_DATEN = 01 02 00 00 00 00 00 00 00 00 00 00 FF 00 00 01 00 15 00 00 00 00 00 03
job c_s_auftrag
  text JOB_STATUS = OKAY
