# cd53flsh.prg: the radio module of the flashing measure: software 45,
# hardware 3, part number VALDRA_NR. Programming erases and writes its flash;
# every write leaves the new software number 60.
variant CD53FLSH
value SW_NR = 45
value VALDRA_NR = 1234567
job ident
  text JOB_STATUS = OKAY
  int ID_SW_NR = ${SW_NR}
  int ID_HW_NR = 3
  text ID_VALDRA_NR = ${VALDRA_NR}
job set_prog_mode
  text JOB_STATUS = OKAY
job flash_loeschen
  flash erase
  text JOB_STATUS = OKAY
job flash_schreiben
  flash write ANTWORT EMPFANG_CRC SPEICHER_CRC
  store SW_NR = 60
  text JOB_STATUS = OKAY
