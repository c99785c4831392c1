# egskfsgbd.prg: a transmission ECU of data-set programming that refuses every
# diagnostic address (coding script e39pabd: 1063).
variant EGSKF
job SET_ECU_ADDRESS
  text JOB_STATUS = ERROR_ADDRESS
