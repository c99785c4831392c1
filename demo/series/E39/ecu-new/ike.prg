# ike.prg (replacement): a new instrument cluster IKE from the parts store, of
# the fitted cluster's coding index 01. It holds no ZCS, no coding and no km
# offset yet (its memory holds only its identification): the cluster exchange writes the vehicle's
# ZCS, codes it, and writes the old cluster's km offset and service-interval
# type. demo/exchange puts it in place of the fitted cluster (with
# kmb_cs.prg, its coding access).
variant IKE
# At address 0x60, as the fitted cluster: its identification for IDP9IKE.000
# at 0x100 (coding index 01, hardware 03); service 08 reads memory, service
# 0A writes it (address high, low, data).
address 0x60
memory 0x0100 01 03 00 05 00 FF 00 00
telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor
telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor
value GM = ""
value SA = ""
value VN = ""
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
  text SW = "15"
  text VERSION = ""
job FGNR_LESEN
  text FGNR = WBADN11070GC12345
job CODIERDATEN_SCHREIBEN
  coding write DATEN
job CODIERDATEN_LESEN
  coding read DATEN
