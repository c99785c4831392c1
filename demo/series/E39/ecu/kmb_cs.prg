# kmb_cs.prg: the coding access of the fitted instrument cluster IKE (ike.prg)
# that the service-interval steps use: c_s_lesen answers the coding block
# whose bytes 21 and 22 hold the cluster's service-interval type, 0A05;
# c_s_auftrag takes a new type in the same place.
variant KMB_CS
job c_s_lesen
  text JOB_STATUS = OKAY
  binary CODIER_DATEN = 01 02 00 00 00 00 00 00 00 00 00 00 FF 00 00 01 00 15 00 00 00 0A 05 03
job c_s_auftrag
  text JOB_STATUS = OKAY
