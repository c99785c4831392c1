# E39FUNK: the series' functional description. Its broadcasts answer with one
# result set per answering ECU and a last set with the job's status only:
# KMBDIAG at 96 (group GRP1) with every result, LMDIAG at 112 (group "grp3" in
# lower case, an eight-digit hardware number, no dates or software numbers),
# DMEDIAG at 128 (group GRP4, in no diagnosis list of the order) and, in the
# AIF broadcast only, an ECU at 144. The addressed identification and AIF
# answer for 96 and 112 alone; the identification addressed to 144 and the
# AIF addressed to 128 get no answer; any other address gets the broadcast's
# answer.
variant E39FUNK
job IDENT_FUNKTIONAL
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 96
  text ID_VALDRA_NR = 6912345
  text ECU_SGBD = KMBDIAG
  text ECU_GRUPPE = GRP1
  text ID_COD_INDEX = 05
  text ID_DIAG_INDEX = 01
  text ID_VAR_INDEX = 02
  text ID_DATUM = 01.02.03
  text ID_LIEF_NR = 07
  text ID_HW_NR = 11
  text ID_SW_NR_MCV = 21
  text ID_SW_NR_FSV = 22
  text ID_SW_NR_OSV = 23
  text ID_SW_NR_RES = 24
set 2
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 112
  text ID_VALDRA_NR = 69123456
  text ECU_SGBD = LMDIAG
  text ECU_GRUPPE = grp3
  text ID_COD_INDEX = 10
set 3
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 128
  text ID_VALDRA_NR = 6912399
  text ECU_SGBD = DMEDIAG
  text ECU_GRUPPE = GRP4
  text ID_COD_INDEX = 01
  text ID_DIAG_INDEX = 01
  text ID_VAR_INDEX = 01
  text ID_DATUM = 05.06.07
  text ID_LIEF_NR = 08
  text ID_HW_NR = 12
  text ID_SW_NR_MCV = 31
  text ID_SW_NR_FSV = 32
  text ID_SW_NR_OSV = 33
  text ID_SW_NR_RES = 34
set 4
  text JOB_STATUS = OKAY
job AIF_LESEN_FUNKTIONAL
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 96
  text AIF_ZB_NR = 6900001
  text AIF_ANZ_FREI = 12
  text AIF_ANZAHL_PROG = 2
  text AIF_DATUM = 03.04.05
set 2
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 112
  text AIF_ZB_NR = 69A0001
set 3
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 144
  text AIF_ZB_NR = 6900009
  text AIF_ANZ_FREI = 1
  text AIF_ANZAHL_PROG = 1
  text AIF_DATUM = 09.09.09
set 4
  text JOB_STATUS = OKAY
job FLASH_PROGRAMMIER_STATUS_LESEN_FUNKTIONAL
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 96
  int FLASH_PROGRAMMIER_STATUS = 3
set 2
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 200
  int FLASH_PROGRAMMIER_STATUS = 1
set 3
  text JOB_STATUS = OKAY
job SERIENNUMMER_LESEN_FUNKTIONAL
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 96
  text SERIENNUMMER = SN4711
set 2
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 200
  text SERIENNUMMER = SN0200
set 3
  text JOB_STATUS = OKAY
job IDENT_FUNKTIONAL if 96
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 96
  text ID_VALDRA_NR = 6912345
  text ECU_SGBD = KMBDIAG
  text ECU_GRUPPE = GRP1
job IDENT_FUNKTIONAL if 112
  text JOB_STATUS = OKAY
  int ID_SG_ADR = 112
  text ID_VALDRA_NR = 6912346
  text ECU_SGBD = LMDIAG
  text ECU_GRUPPE = GRP3
job AIF_LESEN_FUNKTIONAL if 96
  text JOB_STATUS = OKAY
  text AIF_ZB_NR = 6900001
job AIF_LESEN_FUNKTIONAL if 112
  text JOB_STATUS = OKAY
  text AIF_ZB_NR = 6900002
job IDENT_FUNKTIONAL if 144
  noanswer
job AIF_LESEN_FUNKTIONAL if 128
  noanswer
