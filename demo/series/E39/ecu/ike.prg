# ike.prg: the instrument cluster IKE, the ECU that holds the demo vehicle's
# ZCS (the ZCS-holding ECU of the series' row, 21 in the action library's
# table; the cluster of the light-module series). The write-back codes it
# through the script E39CABD (CBD IKE.C01, coding index 01) and writes the
# new ZCS with ZCS_SCHREIBEN, which ZCS_LESEN then reads.
variant IKE
# At address 0x60 its identification (8 bytes at 0x100, which the series'
# identification program IDP9IKE.000 reads): coding index 01 ($IDCDNR),
# hardware 03 ($IDHWNR); its coding data lie at 0x10.
address 0x60
memory 0x0100 01 03 00 05 00 FF 00 00
telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor
value GM = 5A3000010
value SA = 3500000000000002I
value VN = 00000000003
memory 0x0010 21 43
job ZCS_LESEN
  text GM = ${GM}
  text SA = ${SA}
  text VN = ${VN}
job ZCS_SCHREIBEN
  store GM = $1
  store SA = $2
  store VN = $3
job CODIERINDEX_LESEN
  text CI = "01"
  text HW = "03"
  text SW = "14"
  text VERSION = ""
job FGNR_LESEN
  text FGNR = WBADN11070GC12345
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
# Its km offset, 4 km, that the cluster's distance is shifted by, at 0x0300:
# IKE8KMRD.VM reads it with service 08, the program made from kmoff_lm.vm
# writes it into a new cluster with service 0A (address high, low, data).
memory 0x0300 04
telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor
