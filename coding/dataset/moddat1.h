// The programming-table layer of data-set programming: ECU members (their value,
// texts and long form, and the member of an ECU name), the configuration line
// of one member in the KF configuration table, the hardware-number,
// assembly-number, hardware-history and measure tables, the names of data-set
// files, and the small state the data-set initialisation sets up: the data
// directory put in front of the tables, the KF configuration file in use, the
// preferred ECU name, and the names of the replacement-list work files (the
// list file and the two trim-value files).
//
// The data directory itself is kept in coding/base kfdirs.h, so that the move
// of the coding library's search path can set it; datSetDataPath forwards there.
//
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The replacement-list file's name while none is set.
constexpr const char* kDatTmpFileDefault = "KFLISTE.DAT";

// Sets the data directory put in front of "hwnr.da2" and of the tables named by
// a configuration line. 0, or -1 for a text of 0 or more than 244 characters
// (the old one stays).
int16_t datSetDataPath(const char* path);
const std::string& datGetDataPath();

// The KF configuration file in use (the name the data-set initialisation found;
// null sets empty).
void datSetConfFileName(const char* name);
const std::string& datGetConfFileName();

// The preferred ECU name (SGBEZ) among several hardware-number matches; cut to
// 27 characters, null sets empty. datGetPrefSgName copies it into *name.
void datSetPrefSgName(const char* name);
void datGetPrefSgName(std::string* name);

// The replacement-list file name (null: "KFLISTE.DAT").
void datSetTmpFileName(const char* name);
const char* datGetTmpFileName();

// Places the work files in directory: the list file directory + name, the
// trim-value files directory + "KFCOABGL.DAT" and directory + "KFCOABG2.DAT".
// 0, or -1 when directory and name together are empty or longer than 256
// characters (nothing changes).
int16_t datSetTmpFileNames(const char* directory, const char* name);
// The paths datSetTmpFileNames set (until then the plain names).
const std::string& datGetTmpListPath();
// The trim-value file of selector 2 ("KFCOABG2.DAT"), else "KFCOABGL.DAT".
const std::string& datGetCoWertePath(int selector);

// --- ECU members ----------------------------------------------------------------
//
// An ECU member names an ECU of data-set programming by a two-character index
// (SGNR) and a two-character hexadecimal diagnostic address (SGADDR). As a
// value the low 16 bits hold the index, the high 16 bits the address, each
// with its first character in the high byte; characters are kept in upper
// case. An index character is valid from 32 to 127, an address character when
// it is a hexadecimal digit; an invalid part is stored as 0. The empty member
// is 0. Its text is the four characters index first ("A13F").
//
// The long form swaps the parts: the index in the high 16 bits, the address in
// the low 16 bits; its text is the same four characters.
//
// Reported failures go to the error manager (module "MODDAT1", level 2) and to
// the record library's error state (module 100).
using SgMember = uint32_t;

// The member of an index and an address part, each upper-cased and checked: an
// invalid part is reported (4001, step 1 index, step 2 address) unless both of
// its characters are 0, and stored as 0.
SgMember datCreateSgMember(uint16_t index, uint16_t address);
// The index / address part from the first two characters of text (first in the
// high byte); characters missing from a shorter text count as 0. Null: 4000
// reported, 0.
uint16_t ScanSgIndex(const char* text);
uint16_t ScanSgAddress(const char* text);
// Builds the member of a member text (index from characters 1-2, address from
// 3-4, missing characters 0). 0, 4000 for a null argument, 4001 when the
// address part is not valid (*member untouched); an invalid index part alone
// gives a member with index 0.
int16_t datScanSgMember(const char* text, SgMember* member);
// The four upper-case characters of a member. 0, 4000 for a null text, 4001
// when its address part is not valid (*text empty).
int16_t datPrintSgMember(std::string* text, SgMember member);
// The two upper-case characters of a part, high byte first (a 0 byte ends the
// text). 0, or 4000 for a null text.
int16_t datPrintSgIndex(std::string* text, uint16_t part);
int16_t datPrintSgAddress(std::string* text, uint16_t part);
// 1 when the four characters of both members are equal without regard to
// case, else 0.
int16_t datCompareSgMember(SgMember a, SgMember b);
uint16_t datSgMemberIndex(SgMember member);
uint16_t datSgMemberAddress(SgMember member);
// True for 0-9, A-F and a-f.
bool datIsHexChar(char c);
// Member to long form and back (the latter checked as by datCreateSgMember).
// 0, or 4000 for a null argument (not reported).
int16_t datSgMemberToLong(const SgMember* member, uint32_t* long_form);
int16_t datLongToSgMember(SgMember* member, uint32_t long_form);
// The long form's four characters from the highest byte down (upper case), and
// back (a text shorter than four characters gives 0 for the missing ones). 0,
// or 4000 for a null argument (not reported).
int16_t datPrintSgLong(std::string* text, uint32_t long_form);
int16_t datScanSgLong(uint32_t* long_form, const char* text);
// The address text (the member text from its third character on) and the index
// text (its first two characters). 0, 4001 for a text of fewer than four
// characters, 4000 for a null argument (not reported).
int16_t datGetSgAddressText(std::string* out, const char* member);
int16_t datGetSgIndexText(std::string* out, const char* member);
// The member of the first ME line of conf_file whose SGBEZ (its first 20
// characters, ended by the first blank) equals the first 20 characters of
// name, case counting. 0; -2 (4002) when the table does not open; -4 (4004)
// when no line matches or a line cannot be read (an SGNR or SGADDR of more
// than two characters is unreadable); -100 (4100 step 1, the table's name)
// when a record read fails before the table's end. *member is the empty
// member on failure.
int16_t datGetSgMemberFromSgName(const char* conf_file, const char* name, SgMember* member);

// --- Programming configuration and number tables ---------------------------------
//
// Every table is a self-describing record file. Failures are reported (module
// "MODDAT1", level 2, the function's name and step) and stored in the record
// library's error state (module 100); the status returned is 16-bit, 0 success.

// Number texts: the run of decimal digits at the start of text. 0, or -1 when
// the text (null too) does not begin with a digit or the run is above
// 4294967295. datPrintNumber writes seven digits with leading zeros.
int16_t datScanNumber(const char* text, uint32_t* value);
void datPrintNumber(uint32_t value, std::string* text);

// The current configuration line: the KF configuration table's ME line of the
// ECU member looked up last. HISNAME, ZUSBNAME and HWHNAME carry the data
// directory in front.
struct DatConfLine {
    SgMember member = 0;
    std::string sgbez, cabd, csgbd, prgmode, hisname, zusbname;
    char datkenn = 0;
    std::string datdir, hwhname;
    // The member's tables carry an INDEX field: PRGMODE (upper-cased) is none
    // of "RB16K2", "RB32D2", "SIXXD2", "SIXXK2".
    bool index_flag = false;
};
const DatConfLine& datGetConfLine();

// Loads the ME line of member (compared without regard to case) from the record
// file conf_file into the current line. 0; -2 (4002 step 1) when the table does
// not open; -4 (4004 step 2) when no line matches or a line cannot be read,
// -100 (4100 step 2) when a record read fails before the table's end, -4
// (4004 step 3) when the found line cannot be read whole (texts up to 256
// characters); -1 (not reported) when a table name with the data directory in
// front exceeds 256 characters. A failed call leaves the current line empty
// but for DATKENN and DATDIR, which keep the values of the last line read.
int16_t confGetSgZeile(const char* conf_file, SgMember member);
// confGetSgZeile on the configuration file in use (datSetConfFileName).
int16_t confGetSgZeileOfConf(SgMember member);
// confGetSgZeile, then the line's texts (table names with the data directory)
// and DATKENN into the outputs, each of which may be null. On failure its
// status, nothing copied.
int16_t confGetSgZeileFields(const char* conf_file, SgMember member, std::string* sgbez, std::string* cabd,
                             std::string* csgbd, std::string* hisname, std::string* zusbname, char* datkenn,
                             std::string* datdir, std::string* hwhname);

// Looks the hardware or exchange part number of *hw_number up in the data
// directory's "hwnr.da2" and gives the member of the match_number-th matching
// line (matches on HWNR or ATNR counted in file order): its SGBEZ (20
// characters, ended by the first blank) is looked up in conf_file by
// datGetSgMemberFromSgName, whose status is returned. A match on ATNR rewrites
// *hw_number as that ATNR in seven digits. *sgbez, *atnr, *epnr (seven digits)
// and *match_count (all matches of the table) may be null; they are cleared
// first. Failures: -101 (4101 step 1) no number, -102 (4102 step 2) number 0,
// -2 (4002 step 3) table not openable, -4 (4004 step 4) an HWNR unreadable
// before a match, -100 (4100 step 5) another read failure, -102 (4102 step 6)
// no such match.
int16_t datGetSgMember(const char* conf_file, std::string* hw_number, int16_t match_number, SgMember* member,
                       std::string* sgbez, std::string* atnr, std::string* epnr, int16_t* match_count);

// The fields of an assembly-number line.
struct DatZbZeile {
    std::string kfname;  // KFNAME of the table's VER record, at most 12 characters
    std::string hwnr;    // seven digits
    std::string typnr;   // seven digits
    std::string swnr;    // at most 9 characters
    std::string am;      // at most 11 characters
    uint8_t index = 0, pin = 0, anzsg = 0;
};

// Loads the member's configuration line (its failure returned as it is), then
// finds the assembly number zb_number in the line's assembly-number table. Out
// of direct-file mode the table must have a VER record (its KFNAME to
// out->kfname; none or unreadable: the record library's status, not reported)
// and PIN, ANZSG and HWNR are filled too; in direct-file mode the table's
// version is checked (datPruefeZusbVersion; a failure reported as 4000 minus
// the status, step 3, and returned) and kfname, hwnr, pin and anzsg are not
// written. INDEX is read only with the index flag (else 0). Failures: -101
// (4101 step 1) no number, -2 (4002 step 2) table not openable, -102 (4102 step
// 4) not found, -100 (4100 step 5) a record unreadable, -4 (4004 step 6) a field
// of the found line unreadable.
int16_t datZbNrZeileErmittelnD2(const char* conf_file, SgMember member, const char* zb_number,
                                DatZbZeile* out);

// Checks an open assembly-number table (after its optional INIT record) against
// the configuration file in use: a table without VER passes (the position is
// kept); an unreadable KFNAME gives -104 (4004 step 1); -104 without a report
// when the base name of KFNAME (cut after its last '\' or '/' and before its
// last '.') is greater, compared byte-wise without regard to case, than the
// base name of the configuration file in use; else 0.
int16_t datPruefeZusbVersion(FILE* table);

// Appends the alternative hardware numbers of hw_number with index byte index
// from the current line's hardware-history table to the hardware-history list:
// the numbers of the first record that holds the pair, without the pair itself.
// *start (1-based) and *count tell where they went; both 0 when no record holds
// it (result 0). Failures: -2 (4002 step 1) table not openable, -4 (4004 step 2)
// an HWHNR1 unreadable, -100 (4100 step 3) another read failure, -1 (not
// reported) when the record holds more than 199 other numbers or the list would
// reach 200. conf_file is not used.
int16_t datGetHwhNrListe(const char* conf_file, uint32_t hw_number, uint8_t index, uint8_t* start,
                         uint8_t* count);
// The hardware-history list (at most 199 numbers) and its reset.
const std::vector<uint32_t>& datGetHwhNrList();
void datClearHwhNrList();

// Finds the occurrence-th measure of the old assembly number in "npv.dat"
// (opened by its plain name): the new assembly number in seven digits, SWNR,
// AM and MNR. 3 found, 2 found with SWNR "XXXXXXXXX" (no software), 1 missing
// (also after a field read failure); -2 (4002 step 1) table not openable, -101
// (4101 step 2) no number, -100 (4100 step 3) a record read failing before the
// table's end. The outputs are cleared first.
int16_t datMassnahmeErmittelnD2(int16_t occurrence, const char* old_zb, std::string* new_zb,
                                std::string* swnr, std::string* am, uint8_t* mnr);

// Data-set file names of the current line. datGetDsFileName: DATKENN, the first
// seven characters of the software number, ".0" and its characters 8 and 9
// ("D1234567.0PA"); *directory = DATDIR. datGetPrgDsFileName: the first seven
// characters of base, kind, ".0PA"; *dir_index = SGBEZ + "P.DIR". 0, or -1 for
// a software number shorter than 9, a base shorter than 7 characters or no kind
// character ('\0', a row without index).
int16_t datGetDsFileName(const char* sw_number, std::string* name, std::string* directory);
int16_t datGetPrgDsFileName(const char* base, char kind, std::string* name, std::string* dir_index);

// --- Replacement list and work files (moddat1_liste.cpp) ---------------------------
//
// For a faulty ECU the replacement list holds the assembly numbers that may take
// its place: the old number's history chain through the member's history table
// (HISNAME: ZBALT, ZBNEU, FREI, SGNR), at most five candidates in a ring, each
// with its hardware number from the assembly-number table and, with the index
// flag, the interchangeable hardware numbers of the hardware-history table. The
// list goes to the replacement-list file (datGetTmpListPath), a data-record file:
//   type 1  member index (u16), member address (u16), vehicle number (text, at
//           most 17 characters), flag byte (u8)
//   type 2  old assembly-number text, old assembly number (u32)
//   type 4  hardware number (u32), n (u8), n alternative hardware numbers (u32)
//   type 3  hardware number (u32), assembly number (u32), both as 7-digit
//           texts, member index (u16), member address (u16)
// one type-4 record before each found candidate's type-3 record, newest
// candidate first. Failures are reported as in the table readers above and
// return 16-bit statuses: -2 (4002 cannot open), -3 (4003 cannot create), -4
// (4004 read failure), -5 (4005 write failure), -100 (4100 record-library
// error), -101 (4101 number text without digit), -102 (4102 nothing found).

// One candidate of the replacement list.
struct ZbCandidate {
    uint32_t zb_number = 0;
    uint32_t hw_number = 0;
    SgMember member = 0;
    bool found = false;
    uint8_t alt_start = 0;  // 1-based position in the hardware-history list
    uint8_t alt_count = 0;
    uint8_t index = 0;
};

// The candidate ring: five slots, the slots in use (0..5), the current slot (0..4).
struct ZbCandidateRing {
    ZbCandidate slot[5];
    int count = 0;
    int position = 0;
};
const ZbCandidateRing& datGetCandidates();
// Every slot empty, count and position 0.
void datResetCandidates();
// count + 1 up to 5; position moves on modulo 5.
void datNextCandidate();
// -1 when no slot is in use; else count - 1 and position one back (0 to 4). 0.
int16_t datPrevCandidate();

// Computes the replacement list of member for the old assembly number and
// writes the replacement-list file. A new assembly-number text (not empty)
// makes it the only candidate; otherwise the history chain is followed from the
// old number, pass after pass, until a pass leaves the number unchanged or ends
// on a number an earlier pass started from (a chain that leads back ends there).
// Outputs (each may be null): the 7-digit hardware numbers of the written
// candidates and their exchange part numbers (ATNR of "hwnr.da2", the preferred
// ECU name deciding among several lines; empty when the table lacks the number),
// each list ended by an empty text; the alternatives (element 0 the count, then
// the numbers) and their exchange part numbers in the same form; *old_listed 1
// when the old number is a written candidate. The vehicle number is written cut
// to 17 characters. Failures: the configuration line's status, -101 (4101 step
// 1 old, 2 new number, 4 an alternative's ATNR), a pass's or the candidate
// details' status, -3 (4003 step 3), -102 (4102 step 5: no candidate written,
// records 1 and 2 stay), -5 (4005 step 6).
int16_t datGetErsatzListeD2(const char* conf_file, SgMember member, const char* vehicle_number,
                            const char* old_zb, const char* new_zb, std::vector<std::string>* hw_list,
                            std::vector<std::string>* atnr_list, std::vector<uint32_t>* alt_list,
                            std::vector<uint32_t>* alt_atnr_list, int16_t* old_listed, uint8_t flag);

// One pass over the current line's history table from *number (see above).
// 0; -2 (4002 step 1), -4 (4004 step 2: a ZBALT unreadable), -100 (4100 step 3).
int16_t datGetZbNrListe(uint32_t* number);

// Fills hardware number, index and alternatives of every candidate in use from
// the members' assembly-number tables (a number missing from its table leaves
// the candidate not found), then loads member's line again when another was
// loaded last. 0 or the failing step's status: the line's, -2 (4002 step 1),
// the version check's (4000 minus it, step 2), -2 (4002 step 3: the
// hardware-history table), -4 (4004 step 4), -100 (4100 step 5).
int16_t datGetHwNrListe(const char* conf_file, SgMember member);

// Record 1 of the replacement-list file: *member (empty member first), the
// vehicle number (at most 17 characters) and the flag byte. 0; -2 (4002 step
// 1), -4 (4004 step 2: record 1 missing or unreadable).
int16_t datGetSgFgNrFromTmpFileD2(SgMember* member, std::string* vehicle_number, uint8_t* flag);

// The assembly number of the hardware number *hw_text in the replacement-list
// file. An alternative of a candidate stands for the candidate: *alternative 1,
// and *hw_text and *hw_number become the candidate's hardware number. Outputs:
// the 7-digit assembly-number text and its value. 0; -101 (4101 step 1), -2
// (4002 step 2), -102 (4102 step 3: not listed), -4 (4004 step 4: the file
// cannot be read up to the number, never taken for a list without it).
int16_t datGetZbNrFromTmpFile(std::string* hw_text, uint32_t* hw_number, std::string* zb_text,
                              uint32_t* zb_number, int16_t* alternative);

// Trim values in record form ("KFCOABGL.DAT"): n records of type 1, each a
// marker (1, 2, ...; 15 for the last), the value length L (u16) and L bytes
// taken from values at (i - 1) x L (values holds size bytes). 0; -3 (4003 step
// 1), -5 (4005 step 2 a record's head, step 3 a value byte, also one missing
// from values, step 4 the record written).
int16_t datWriteCoWerteToTmpFile(uint8_t n, uint16_t length, const uint8_t* values, size_t size);
// Reads the n records back into values (capacity bytes) at (i - 1) x L of each
// record's own L; *length the L of the last one. 0; -2 (4002 step 1), -4 (4004
// step 2 a record not of type 1, step 3 a byte unreadable or without room in
// values, step 4 a record-library error at the end). Nothing is written past
// capacity.
int16_t datReadCoWerteFromTmpFile(uint8_t n, uint16_t* length, uint8_t* values, size_t capacity);

// Trim values in block form: selector 2 "KFCOABG2.DAT", else "KFCOABGL.DAT".
// The buffer: T at position 0 (the length of the used part, this byte
// included), then blocks of identifier, length m and m bytes up to position T.
// The file: a type-2 record with T, then one type-1 record per block. The
// writer reads at most size bytes of buffer: 0; -3 (4003 step 1), -5 (4005 step
// 2 the first record, step 3 a later one, step 4 a byte or a block running past
// T or past size, step 5 the end). The reader fills buffer (capacity bytes):
// 0; -2 (4002 step 1), -4 (4004 step 2 no type-2 record first, step 3 a block
// record missing, step 4 a byte unreadable or a block ending past T or past
// capacity, step 5 the end).
int16_t datWriteDdeWerteToTmpFile(int selector, const uint8_t* buffer, size_t size);
int16_t datReadDdeWerteFromTmpFile(int selector, uint8_t* buffer, size_t capacity);
