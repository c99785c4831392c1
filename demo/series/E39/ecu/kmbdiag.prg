# KMBDIAG: the instrument cluster as its diagnosis group identifies it: a valid
# AIF with 12 free programming entries and programming state 3.
variant KMBDIAG
job IDENT
  text ID_VALDRA_NR = 6912345
  int ID_SG_ADR = 0x60
  int ID_COD_INDEX = 5
job AIF_LESEN
  text AIF_ZB_NR = 6900001
  int AIF_ANZ_FREI = 12
job FLASH_PROGRAMMIER_STATUS_LESEN
  int FLASH_PROGRAMMIER_STATUS = 3
# Its integration levels (written ones are stored: production, current,
# backup are the three parameter fields) and the identification data that
# only its own jobs give.
value I_WERK = E39-0399-A
value I_HO = E39-0305-B
value I_BACKUP = E39-0301-C
job I_STUFE_LESEN
  text I_STUFE_WERK = ${I_WERK}
  text I_STUFE_HO = ${I_HO}
  text I_STUFE_HO_BACKUP = ${I_BACKUP}
  text JOB_STATUS = OKAY
job I_STUFE_SCHREIBEN
  store I_HO = $2
  store I_BACKUP = $3
  text JOB_STATUS = OKAY
job INFO
  text REVISION = 4.2
job SERIENNUMMER_LESEN
  text SERIENNUMMER = SN4711
job DATEN_REFERENZ_LESEN
  text DATEN_REFERENZ = DR_E39_05
job ZIF_LESEN
  text ZIF_PROGRAMM_REFERENZ = PR_E39_05
