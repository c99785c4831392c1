// The extended diagnosis list completed from the ECUs that answer
// (api/zanb.h: zanbCompleteDiagSgListExt, zanbGetSgDiagInfoExt): four
// functional broadcasts of the series' description fill what they deliver for
// every ECU at once (and may add ECUs), then each ECU is asked through its own
// description for what is still missing. A result that cannot be read is
// written as a placeholder: "??????" when its job ran (or for the
// identification's results), "?????" when its job failed, then a blank and
// the runtime's error text.
#pragma once

#include <cstddef>

#include "api/zanb.h"

// Bits of a DiagSgListExt entry's State.
enum ZanbDiagExtStateBits {
    kZanbExtAnswered = 0x1,
    kZanbExtNoAnswer = 0x2,
    kZanbExtIdent102 = 0x4,
    kZanbExtZbNrInvalid = 0x10,
    kZanbExtHwSNrInvalid = 0x20,
    kZanbExtNoAddress = 0x40,
    kZanbExtAddedByIdent = 0x10000,
    kZanbExtAddedByAif = 0x20000,
    kZanbExtAddressFromIdent = 0x40000,
    kZanbExtHwSNrFilled = 0x100000,
    kZanbExtZbNrFilled = 0x200000,
    kZanbExtSgIdentFilled = 0x400000,
    // Marks that live only during zanbCompleteDiagSgListExt: the broadcast
    // delivered every result, so the per-ECU job is skipped.
    kZanbExtMarkIdent = 0x1000000,
    kZanbExtMarkAif = 0x2000000,
    kZanbExtMarkSerial = 0x4000000,
    kZanbExtMarkProg = 0x8000000,
};

// The most characters a text field of an entry takes.
constexpr size_t kZanbExtFieldMax = ZANB_DIAGSGEXT_TEXT_LEN - 1;

// Runs the four broadcasts on szSgbd and fills the list's entries from them;
// iMode 1 and 2 add no entries, 2 also skips the serial-number broadcast.
// Writes only the leave line and leaves the last-error record to the job
// calls. The code of the last job or result read; 10002 for an empty szSgbd.
int zanbAddEcuBroadcastData(int iMode, const char* szSgbd, DiagSgListExt* lpSgList);
