// The diagnosis ECU group list of the coding API (module COAPIDG): which
// groups of diagnosable ECUs a vehicle has. The series' diagnosis table
// (coding series + "DST.000" in the series' data directory, a record file that
// names itself in DATEINAME) lists groups (GRP), each tied to an ECU family
// (record SGFAM: taken when that name is an ECU of the vehicle's SGET list,
// compared exactly) or to an order expression over the coding switches (record
// ASW, with its continuation records ASW2: taken when it holds). A group is
// listed once, in the order of the records.
//
// Every failure records its code at level 2 under module COAPIDG with the
// module's own message text (UTF-8) as the argument. State is process-wide;
// the coding library is entered by one thread at a time.
#pragma once

#include <string>

// The flags of coapiDgGetDsgList.
enum CoapiDgFlags {
    COAPIDG_EXTEND_BY_SGVT = 1,  // extend the coding switches through the SGVT file
    COAPIDG_ORDER_AS_SET = 2,    // use the order already set, read none from the vehicle
    COAPIDG_SET_SERIES = 4,      // make br the current series first
};

// Builds the vehicle's diagnosis groups into *list (cleared first), joined by
// ",": with flag 4 br is made current (coapiSetBaureihe); br must be the
// current series; without flag 2 the order is read from the first
// order-holding ECU of the family file that answers and set; the coding
// switches are derived from the order, with flag 1 extended through the SGVT
// file; the SGET list is read and the diagnosis table walked. With a file name
// (not null or empty) the list is also written into that file, without a line
// end. 0, coapiSetBaureihe's code other than 1000 and 1181, or (reported):
// 5000 step 1 / 5001 step 2 the series not set (1000 / 1181), 5002 step 3 br
// is not the current series, 5006 step 4 family file, 5007 steps 5 / 7 the
// order-holding ECUs not walked, 5008 step 6 an order read but not set, 5009
// step 8 no order-holding ECU answered, 5005 step 9 ASWs of the order, 5010
// step 10 the SGVT step, 5011 steps 11 / 12 the SGET names not walked, 5012
// step 13 the table not read, 5003 step 14 a file name of 292 characters or
// more (the list is filled), 5004 step 15 the file not written.
int coapiDgGetDsgList(std::string* list, const char* br, int flags, const char* file_name);

// Reads the diagnosis table at path into the group list against the ECU names
// of the last coapiDgGetDsgList. 0, or (reported): 5004 step 1 not opened,
// 5015 (GetDstRecIds) a record type missing, 5013 step 2 its DATEINAME is
// not its name, 5014 step 3 an ASW2 record on its own (reading stops), 5012
// step 5 a damaged record or expression.
int GetDstFile(const std::string& path);
// Looks up the ids of the record types SGFAM, ASW and ASW2 in the table just
// opened. 0, or 5015 step 4 (reported) for a missing one.
int GetDstRecIds();
