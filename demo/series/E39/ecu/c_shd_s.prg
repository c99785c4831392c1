# c_shd_s.prg: the sliding-roof module, software 3, diagnostic index 20, in the
# old state of patch 35 (checksum 1 36, checksum 2 B2); the patch job writes
# the new state (checksum 2 D8), which testen_shd_patch then confirms.
variant C_SHD_S
value CHK2 = B2
value PATCHOK = 0
job ident
  text JOB_STATUS = OKAY
  text ID_DIAG_INDEX = 20
  text ID_SW_NR = 03
job patch_info_lesen
  text JOB_STATUS = OKAY
  text CHECKSUMME1 = 36
  text CHECKSUMME2 = ${CHK2}
  text PATCH_NR = 35
job schreiben_bcs_patch
  text JOB_STATUS = OKAY
  store CHK2 = D8
  store PATCHOK = 1
job shd_initialisierung_nach_patch
  text JOB_STATUS = OKAY
job testen_shd_patch
  text JOB_STATUS = OKAY
  text Patch_OK = ${PATCHOK}
