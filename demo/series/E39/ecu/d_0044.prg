# d_0044.prg: the immobiliser's customer data records as the airbag steps read
# and write them; record 8 holds the airbag unit's equipment block twice,
# filled with F to 32 characters (the unit's block 1A2B3C4D5E, abgsgbd.prg).
# A read names the record, a write gives "<record>;<data>"; each record
# is kept as its own value.
variant D_0044
value KD8 = "1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF"
job KD_DATEN_LESEN
  text KD_DATEN_TEXT = ${KD$1}
  text JOB_STATUS = OKAY
job KD_DATEN_SCHREIBEN
  store KD$1 = $2
  text JOB_STATUS = OKAY
