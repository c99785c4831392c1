# LARVO: the diagnostic interface's own description. Battery and ignition
# voltage in millivolts, the interface's CAN mode and the CAN message of
# terminal 15 come from identity values that SIM_SETZEN stores
# ("UBATT;UIGN;CANMODE;KL15").
variant LARVO
value UBATT = 12480
value UIGN = 12216
value CANMODE = K_LINE
value KL15 = VORHANDEN
job STATUS_BATT_IGNITION
  long STAT_BATTERIE = ${UBATT}
  long STAT_IGNITION = ${UIGN}
job STATUS_CAN_MODE
  text STAT_CAN_MODE = ${CANMODE}
job STATUS_CAN_KL_15
  text STAT_BOTSCHAFT = ${KL15}
job SIM_SETZEN
  store UBATT = $1
  store UIGN = $2
  store CANMODE = $3
  store KL15 = $4
# The interface's type, its MOST bus with two nodes (16 in state 5, 33 in
# state 3) and the switches of its asynchronous MOST channel.
job STATUS_TYP_VER
  text STAT_TYP = LARVO
  text JOB_STATUS = OKAY
job STATUS_MOST_NODES
  binary _TEL_ANTWORT = 01 07 00 02 10 05 00 21 03 00
  text JOB_STATUS = OKAY
job STEUERN_MOST_ASYNCON
  text JOB_STATUS = OKAY
job STEUERN_MOST_ASYNCOFF
  text JOB_STATUS = OKAY
