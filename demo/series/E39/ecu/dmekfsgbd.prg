# dmekfsgbd.prg: the engine ECU of data-set programming (coding script
# e39pabd). Its answers come from identity values, which a test replaces by
# putting the ECU in again with other `value` lines: SET_ECU_ADDRESS stores its
# parameter as ADDRESS; IDENT answers the part number VALDRA_NR, ZIF_BACKUP the
# backup part number BACKUP_NR, AIF_LESEN the AIF of AIF_NUMMER ($1) from
# AIF_LOW and AIF_HIGH, STATUS_LESEN the status of HWNR_IS_NEW ($1) + 40,
# DIAG_PROT_SETZEN stores its parameter as PROTOCOL and answers PROT_STATUS,
# ABGLEICHWERTE_LESEN answers the calibration value in ABGLEICH_1 and
# ABGLEICH_2, ABGLEICHWERTE_SCHREIBEN stores its parameter as ABGLEICH_1 and
# answers OKAY followed by SCHREIB_FEHLER (unset: OKAY).
# For the programming of a replacement: AIF_LESEN answers AIF_FREI free
# entries, AIF_SCHREIBEN stores its parameter as AIF, STATUS_LESEN answers the
# programming type PROG_TYP and order PROG_ORDER, FLASH_SCHREIBEN writes a
# job-data block into the flash memory; HW_REFERENZ answers HW_KENNUNG and
# HW_PROJEKT, ZIF the references ZIF_KENNUNG, ZIF_PROJEKT, ZIF_STAND,
# ZIF_BACKUP BACKUP_KENNUNG, BACKUP_PROJEKT, BACKUP_STAND, DATEN_REFERENZ an
# ECU code "***" (no data reference).
variant DMEKF
value VALDRA_NR = 1234567
value BACKUP_NR = 4444444
value AIF_LOW = 4660
value AIF_HIGH = 1
value PROT_STATUS = OKAY
value AIF_FREI = 3
value PROG_TYP = 1
value PROG_ORDER = 1
value HW_KENNUNG = DMEKF
value HW_PROJEKT = D7X2B
value ZIF_KENNUNG = DMEKF
value ZIF_PROJEKT = D7X2B
value ZIF_STAND = 01
value BACKUP_KENNUNG = DMB
value BACKUP_PROJEKT = B7X2B
value BACKUP_STAND = 02
job SET_ECU_ADDRESS
  store ADDRESS = $1
  text JOB_STATUS = OKAY
job IDENT
  text ID_VALDRA_NR = ${VALDRA_NR}
  text ID_HW_NR = 0000012
  text ID_DIAG_INDEX = 05
  text ID_PROD_NR = 7700001
  text ID_ADDRESS = ${ADDRESS}
  text JOB_STATUS = OKAY
job ZIF_BACKUP
  text ZIF_BACKUP_VALDRA_HW = ${BACKUP_NR}
  text ZIF_BACKUP_SG_KENNUNG = ${BACKUP_KENNUNG}
  text ZIF_BACKUP_PROJEKT = ${BACKUP_PROJEKT}
  text ZIF_BACKUP_PROGRAMM_STAND = ${BACKUP_STAND}
  text JOB_STATUS = OKAY
job HW_REFERENZ
  text HW_REF_PROJEKT = ${HW_PROJEKT}
  text HW_REF_SG_KENNUNG = ${HW_KENNUNG}
  text JOB_STATUS = OKAY
job AIF_LESEN
  text AIF_FG_NR = WVLD0000000000089
  text AIF_ZB_NR = 1000001
  word AIF_ADRESSE_LOW = ${AIF_LOW}
  word AIF_ADRESSE_HIGH = ${AIF_HIGH}
  word AIF_ANZ_FREI = ${AIF_FREI}
  text AIF_NUMMER = $1
  text JOB_STATUS = OKAY
job U_PROG_LESEN
  text U_PROG = 13.8
  text JOB_STATUS = OKAY
job STATUS_LESEN
  word SG_STATUS = 4$1
  word PROG_TYP = ${PROG_TYP}
  word PROG_ORDER = ${PROG_ORDER}
  text JOB_STATUS = OKAY
job DIAG_PROT_SETZEN
  store PROTOCOL = $1
  text JOB_STATUS = ${PROT_STATUS}
job ADAPTIONSWERTE_LOESCHEN
  text JOB_STATUS = OKAY
job ABGLEICHWERTE_LESEN
  text WERT_1 = ${ABGLEICH_1}
  text WERT_2 = ${ABGLEICH_2}
  text JOB_STATUS = OKAY
job ABGLEICHWERTE_SCHREIBEN
  store ABGLEICH_1 = $1
  text JOB_STATUS = OKAY${SCHREIB_FEHLER}
job AIF_SCHREIBEN
  store AIF = $0
  text JOB_STATUS = OKAY
job FLASH_SCHREIBEN
  flash write ANTWORT
  text JOB_STATUS = OKAY
job ZIF
  text ZIF_SG_KENNUNG = ${ZIF_KENNUNG}
  text ZIF_PROJEKT = ${ZIF_PROJEKT}
  text ZIF_PROGRAMM_STAND = ${ZIF_STAND}
  text JOB_STATUS = OKAY
job DATEN_REFERENZ
  text DATEN_REF_SG_KENNUNG = ***
  text DATEN_REF_PROJEKT = D7X2B
  text DATEN_REF_PROGRAMM_STAND = 01
  text JOB_STATUS = OKAY
