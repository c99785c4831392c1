# zke3_gm1.prg: the body module, software 21, bus index 10 (the
# quiescent-current patch not yet in it); the patch job reports it made and
# leaves the bus index 9F of a patched module, which the next identification
# reads (the runtime's state directory keeps it until demo/reset).
variant ZKE3_GM1
value BUS_INDEX = 0x10
job ident
  text JOB_STATUS = OKAY
  int ID_SW_NR = 21
  int ID_BUS_INDEX = ${BUS_INDEX}
job patch_ruhestrom_gm3
  store BUS_INDEX = 0x9F
  text JOB_STATUS = OKAY
  int PATCH_OK = 1
