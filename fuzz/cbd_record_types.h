// The record types of a CBD coding-description file, in id order, for the
// fuzz targets that write a CBD header (fuzz/record_file_util.h).
#pragma once

#include <vector>

#include "fuzz/record_file_util.h"

namespace fuzzutil {

// Pairs each record name with a format string and a comma-separated list of field names. The
// letters of a format line up one to one with the names: "{L}LWS" has four letters for BLOCKNR,
// WORTADR, BYTEADR and BEZEICHNUNG, so a field must be added or removed in both strings. A type's
// position carries its id, so inserting or reordering entries renumbers the types after them.
inline const std::vector<RecordType> kCbdTypes = {
    {"DATEINAME", "S", "NAME"},
    {"SGID_CODIERINDEX", "B(B)", "WERT,WERT2"},
    {"SGID_HARDWARENUMMER", "S(S)", "WERT,WERT2"},
    {"SGID_SWNUMMER", "S(S)", "WERT,WERT2"},
    {"SPEICHERORG", "SS", "STRUKTUR,TYP"},
    {"ANLIEFERZUSTAND", "(B)", "WERT"},
    {"CODIERDATENBLOCK", "{L}LWS", "BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG"},
    {"HERSTELLERDATENBLOCK", "{L}LWS", "BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG"},
    {"RESERVIERTDATENBLOCK", "{L}LWS", "BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG"},
    {"UNBELEGT1", "{L}LW{B}(B)", "BLOCKNR,WORTADR,BYTEADR,INDEX,MASKE"},
    {"UNBELEGT2", "(B)", "WERT"},
    {"KENNUNG_K", "SS(S)", "IDENT,WERT1,WERTN"},
    {"KENNUNG_D", "WW(WW)", "HEXWERT1,HEXWERT2,HEXWERTN1,HEXWERTN2"},
    {"KENNUNG_X", "WW(WW)", "HEXWERT1,HEXWERT2,HEXWERTN1,HEXWERTN2"},
    {"KENNUNG_ALL", "SW(W)", "KENNUNG,HEXWERT1,HEXWERTN"},
    {"PARZUWEISUNG_PSW2", "(B)", "DATUM"},
    {"PARZUWEISUNG_PSW1", "W(B)", "PSW,DATUM"},
    {"PARZUWEISUNG_DIR", "{L}LWW{B}(B)(A)B", "BLOCKNR,WORTADR,BYTEADR,FSW,INDEX,MASKE,OPERATION,EINHEIT"},
    {"PARZUWEISUNG_FSW", "{L}LWW{B}(B){B}{B}", "BLOCKNR,WORTADR,BYTEADR,FSW,INDEX,MASKE,EINHEIT,INDIVID"},
};

}  // namespace fuzzutil
