// The diagnosis list of a vehicle completed from the ECUs that answer, single
// ECUs pinged, the nodes of the MOST bus listed and the interface's MOST
// channel switched (api/zanb.h: zanbCompleteDiagSgList, zanbPingEcu,
// zanbGetECUListByInterface, zanbSetupDiagDeviceChannel).
//
// A DiagSgList entry is complete when it has a group name, an ECU description
// name, an address of 0 or more and a valid hardware and assembly number. The
// completion works on incomplete entries only and on their missing or invalid
// fields only: first the group's own identification, then the series'
// functional identification and AIF broadcasts, then the same jobs addressed
// to one ECU. What was found shows in the entry's State (kZanbDiag* bits).
#pragma once

#include "api/zanb.h"

// Bits of a DiagSgList entry's State set by the completion.
enum ZanbDiagStateBits {
    kZanbDiagAnswered = 0x1,
    kZanbDiagNoAnswer = 0x2,
    kZanbDiagZbNrInvalid = 0x10,
    kZanbDiagHwSNrInvalid = 0x20,
    kZanbDiagAddedByIdent = 0x10000,
    kZanbDiagAddedByAif = 0x20000,
    kZanbDiagAddressFromGroup = 0x40000,
    kZanbDiagHwSNrRead = 0x100000,
    kZanbDiagZbNrRead = 0x200000,
    kZanbDiagNameRead = 0x400000,
    kZanbDiagGroupRead = 0x800000,
};

// The pause before a broadcast is repeated (settings "RepeatIdentBroadcast",
// "RepeatAifBroadcast"), waited on the platform clock.
constexpr long long kZanbBroadcastRepeatMicros = 2000000;

// The completion's steps on their own; each does nothing for a NULL entry or
// an empty name and reports failures only in the trace. The runtime must be
// running for the last three (getGroupData starts its own).
void getGroupData(const char* GroupName, DiagSgList* entry);
void addEcuBroadcastData(int Mode, const char* Sgbd, DiagSgList* list);
void getIdentPhysical(const char* Sgbd, DiagSgList* entry);
void getAifPhysical(const char* Sgbd, DiagSgList* entry);
