# zke3_gm1.prg: the body module, software 21, bus index 10 (the
# quiescent-current patch not yet in it); the patch job reports it made.
variant ZKE3_GM1
job ident
  text JOB_STATUS = OKAY
  int ID_SW_NR = 21
  int ID_BUS_INDEX = 0x10
job patch_ruhestrom_gm3
  text JOB_STATUS = OKAY
  int PATCH_OK = 1
