// The software patch of the sliding-roof module (description "c_shd_s"): its
// identification, the check of its patch state by patch number and checksums
// before and after, the patch job and the initialisation after it.
//
// The measure writes its own trace "shdpatch.trc", started anew by shdIdent;
// it writes nothing to the conversion trace. Events marked (m) pass through
// apiStatusEreignis and may become 2008 or 2058. A result that should read as
// hexadecimal but does not counts as missing. One thread at a time; nothing
// throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// One known patch state: the patch number, the module's software number, the
// checksum 1 (the same before and after) and the checksum 2 before and after.
struct ShdPatchZeile {
    uint8_t patchNr = 0;
    uint8_t swNummer = 0;
    uint8_t chkSum1 = 0;
    uint8_t chkSum2Alt = 0;
    uint8_t chkSum2Neu = 0;
};

// Identifies the module: 2000 with shdSwNummer set (2, 3 or 5); 2186 (m)
// diagnostic index not 0x20 or software number unknown; 2001 (m) no answer.
// shdSwNummer is 0 unless it succeeds.
RetEvent shdIdent();
// The software number shdIdent read; 0 before.
uint8_t shdSwNummer();
// 3042 when the module holds a known old patch state; 2187 (m) when its patch
// data match none; 2001 (m) no answer.
RetEvent tstOldPatch();
// 3042 when the new patch is in place and "testen_shd_patch" confirms it; 3043
// (m) patch not correct; 2001 (m) no answer. The code of the patch test
// replaces the one of the information read.
RetEvent tstNewPatch();
// Writes the patch: 3042, 3043 (m) job refused, 2001 (m) no answer.
RetEvent shdPatchen();
// Initialises the module after the patch: events as shdPatchen.
RetEvent shdNormieren();

// The checksums of the known patch number patchNr (0x25, 0x35, 0x51): 0, or -1
// for another number. shdPatchStandReset restores the built-in values.
int shdSetPatchStand(uint8_t patchNr, uint8_t chkSum1, uint8_t chkSum2Alt, uint8_t chkSum2Neu);
void shdPatchStandReset();

// The trace becomes dir + "shdpatch.trc": 0, or -1 when that name would exceed
// 259 characters (the previous name is kept).
int setShdPatchTracePath(const char* dir);
const std::string& shdPatchTraceName();
// Appends label, value (when not empty) and tail (when not empty) to the trace.
void shdTrace(const char* label, const char* value, const char* tail);
