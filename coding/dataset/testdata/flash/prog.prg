# prog.prg: an ECU programmed from data sets. Its flash memory is erased,
# written by job-data blocks and checked block by block (each write answers the
# CRC of the data received and of the memory it wrote); its AIF lies at 0x1BE1E.
variant PROG
flash_fill 0xFF
job FLASH_LOESCHEN
  flash erase
  text JOB_STATUS = OKAY
job FLASH_SCHREIBEN
  flash write ANTWORT EMPFANG_CRC SPEICHER_CRC
  text JOB_STATUS = OKAY
job FLASH_PRUEFSUMME
  flash checksum CRC
  text JOB_STATUS = OKAY
job AIF_LESEN
  # 0xBE1E as a signed 16-bit value, the form a script's getter reads
  int AIF_ADRESSE_LOW = -16866
  word AIF_ADRESSE_HIGH = 0x0001
  text JOB_STATUS = OKAY
