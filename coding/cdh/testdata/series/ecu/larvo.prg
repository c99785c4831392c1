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
