# gtsgbd.prg: the demo vehicle's navigation unit GT, an older unit of coding
# index 02. Its languages and announcement voice are read and written by raw
# telegrams (navtel.prg); a unit of this index needs no software-demand flag
# and no display configuration, so the cluster-language retrofit writes the
# three languages by telegram and the unit keeps them.
variant GTSGBD

job IDENT
  text JOB_STATUS = OKAY
  int ID_COD_INDEX = 2
  text ID_VALDRA_NR = 6934127
  text ID_HW_NR = "04"
  text ID_SW_NR = "21"
# Its coding index, which the coding library's ECU scans read through the
# series' script E39CABD: 02, as its CBD gt.c02 names it.
job CODIERINDEX_LESEN
  text CI = "02"
  text HW = "04"
  text SW = "21"
  text VERSION = ""
job READ_CONFIGURATION_DATA
  text JOB_STATUS = OKAY
  text KONFIG_SWDISPLAYTYPE = M0000002
  text KONFIG_CUSTOMER = Valdra
  text KONFIG_NAVIGATIONS_MODE = SNAV
