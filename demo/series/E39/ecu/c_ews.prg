# c_ews.prg: the immobiliser; characters 4 to 7 of its long VIN (3A51) name a
# vehicle type that is neither an estate body nor a security vehicle.
variant C_EWS
job c_fg_lesen
  text JOB_STATUS = OKAY
  text FG_NR = "WBA3A51000AB12345"
