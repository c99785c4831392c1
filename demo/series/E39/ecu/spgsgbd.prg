# SPGSGBD: an ECU that measures the supply voltages itself: "SPANNUNG" holds
# the millivolts, least significant byte first (12216 mV at terminal 30,
# 10000 mV at terminal 15).
variant SPGSGBD
job LESE_SPANNUNG_KL30
  binary SPANNUNG = B8 2F
job LESE_SPANNUNG_KL15
  binary SPANNUNG = 10 27
