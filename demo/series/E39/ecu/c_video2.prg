# c_video2.prg: the video module of the flashing measure. Identification:
# coding index 03, software 09 until it is flashed with the software 0A of
# data/develop/vid2swxx.0pa. blockchecksumme_lesen answers the checksum of
# the block its parameter names (CHK_241 boot block 0, CHK_0xf0 flash block
# 1); erasing the flash leaves FFFF in block 1, each programming write the
# checksum NEU_CHK of the flash file's block 1. Its coding memory takes the net
# data in word units, most significant byte first.
variant C_VIDEO2
value CHK_241 = 4B1D
value CHK_0xf0 = 1111
value NEU_CHK = 5A5A
value SW_NR = 09
job ident
  text JOB_STATUS = OKAY
  text ID_COD_INDEX = 03
  text ID_SW_NR = ${SW_NR}
job blockchecksumme_lesen
  text JOB_STATUS = OKAY
  text CHKSUMME = ${CHK_$1}
job boot_modus_aktivieren
  text JOB_STATUS = OKAY
job flash_loeschen
  store CHK_0xf0 = FFFF
  text JOB_STATUS = OKAY
job flash_schreiben
  flash write ANTWORT EMPFANG_CRC SPEICHER_CRC
  store CHK_0xf0 = ${NEU_CHK}
  store SW_NR = 0A
  text JOB_STATUS = OKAY
job reset_vm
  text JOB_STATUS = OKAY
job datenorganisation
  int EINHEIT = 2
  int MSB = 1
  int BLOCK = 0
  text JOB_STATUS = OKAY
job codierdaten_schreiben
  coding write DATEN
  text JOB_STATUS = OKAY
job cs_bilden
  text JOB_STATUS = OKAY
job daten_eeprom_uebernehmen
  text JOB_STATUS = OKAY
