// The call data of the workshop action library: the action and vehicle of the
// last context or read call (which a run call must repeat), the five run flags
// the action modules set, the keyword and value lists of the context and of the
// current run, the copy of the last action-ID list, and the progress hook.
//
// The getters and setters below are the ones the action modules and the
// conversion library use; trelInstallConvHost hands them (with the runtime's
// end and restart) to the conversion library. None of them traces or touches
// the last-error record.
//
//     trelCallReset();                       // at trelInitLib
//     trelSetBr("E46"); trelSetFgNr(vin);    // at a context or read call
//     trelAddCkwCv("GEB", "GEBa");           // a module offers an option
//     trelClearRunFlags();                   // at the start of a run call
//     ... module sets trelSetZcsFaChanged(1) ...
//
// One process-wide instance without a lock: callers hold the process-wide
// library lock (common/mt.h MtLibraryLock()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Capacities of the call data's texts. A setter refuses a longer text.
constexpr size_t kTrelBrLen = 3;
constexpr size_t kTrelFgNrLen = 19;
constexpr size_t kTrelGmLen = 9;
constexpr size_t kTrelSaLen = 17;
constexpr size_t kTrelVnLen = 11;
constexpr size_t kTrelFaLen = 2051;
// Characters of the short VIN.
constexpr size_t kTrelShortFgNrLen = 7;

// The action and vehicle of the last context or read call.
struct TrelCallData {
    uint32_t actionID = 0;  // 0: every action of the series
    std::string br;
    int32_t brCode = 0;  // the series table's code, 0 for none
    std::string fgNr, gm, sa, vn, fa;
    int faVehicle = 0;  // 1: order-based vehicle (FA instead of ZCS)
    int menu = 0;
    int menuItem = 0;
};

// The run flags: cleared at the start of every run call, set by the modules.
struct TrelRunFlags {
    int zcsFaChanged = 0;       // the ZCS or vehicle order changed
    int ewsEntryFailed = 0;     // entering the ZCS into the immobiliser failed
    int faWriteFailed = 0;      // writing the vehicle order failed
    int abgEwsWriteFailed = 0;  // writing the airbag block into the immobiliser failed
    int abgBlockUnread = 0;     // the airbag block could be read nowhere
};

// The lists: the context's options (keyword and value paired by index), the
// current run's IDs and the client's texts, the last series' action IDs.
struct TrelLists {
    std::vector<std::string> ckw;     // CKWList handed to the client
    std::vector<std::string> cv;      // CVList, same length as ckw
    std::vector<int32_t> runCkwIds;   // keyword IDs of the current run call
    std::vector<int32_t> runCvIds;    // value IDs of the current run call
    std::vector<std::string> runCkw;  // the client's keyword texts
    std::vector<std::string> runCv;   // the client's value texts
    std::vector<uint32_t> actionIDs;  // copy of the last trelGetActionIDs list
};

// Progress hook: takes a percentage, its result is trelReportProgress's.
using TrelProgressHook = int (*)(int percent);

// Clears the call data, the run flags and every list (trelInitLib). The
// progress hook stays registered: it belongs to the program, not to a session.
void trelCallReset();
// Empties every list (trelEndLib).
void trelCallFreeLists();

// The records themselves, for the entry points and the action frame.
TrelCallData& trelCallData();
TrelRunFlags& trelRunFlags();
TrelLists& trelLists();

// Setters of the call data. A null text leaves the field unchanged. 0 when
// stored; 1 when the text is longer than the field's capacity (unchanged).
int trelSetActionID(uint32_t id);
int trelSetBr(const char* br);
int trelSetBrCode(int32_t code);
int trelSetFgNr(const char* fgNr);
int trelSetGM(const char* gm);
int trelSetSA(const char* sa);
int trelSetVN(const char* vn);
int trelSetFA(const char* fa);
void trelSetFaVehicle(int on);

// Getters in the forms the conversion library calls (each returns 0).
uint32_t trelGetActionID();
const std::string& trelGetBr();
int trelGetBrCode(int32_t* code);
int trelGetFA(std::string* fa);
int trelGetGM(std::string* gm);
int trelGetSA(std::string* sa);
int trelGetVN(std::string* vn);
// The short VIN: the VIN when shorter than 17 characters, else its 7
// characters from position 11 (counting from 1); never more than 7 characters.
int trelGetShortFgNr(std::string* shortFgNr);
// 1 for an order-based vehicle, else 0.
int trelIsFaVehicle();

void trelSetMenu(int menu);
void trelSetMenuItem(int item);
int trelGetMenu();
int trelGetMenuItem();

// Run flags: the setters store 1 for any non-zero value.
void trelClearRunFlags();
void trelSetZcsFaChanged(int on);
int trelGetZcsFaChanged();
void trelSetEwsEntryFailed(int on);
int trelGetEwsEntryFailed();
void trelSetFaWriteFailed(int on);
int trelGetFaWriteFailed();
void trelSetAbgEwsWriteFailed(int on);
int trelGetAbgEwsWriteFailed();
void trelSetAbgBlockUnread(int on);
int trelGetAbgBlockUnread();

// Offers an option: appends keyword and value unless the keyword is already
// listed (exact comparison; the first value stays). Null texts are ignored. 0.
int trelAddCkwCv(const char* keyword, const char* value);
// Replaces the value of every option whose keyword equals the given one. 0.
int trelSetCv(const char* keyword, const char* value);
// Empties the context's keyword and value lists.
void trelClearCkwCv();
// Empties the run call's ID arrays and client copies.
void trelClearRunLists();
// The client's value text at the index of the current run call; empty when
// there is none. 0.
int trelGetRunCvText(int index, std::string* text);

// Registers the progress hook (null: none). Returns the previous one.
TrelProgressHook trelSetProgressCallback(TrelProgressHook hook);
// Passes the percentage to the hook: its result, 0 without a hook.
int trelReportProgress(int percent);

// The path of a per-vehicle file in EcuReplacementTmpPath for the current
// call's short VIN (see trelTmpFileNameFor): empty when the short VIN is not
// 7 characters A-Z or 0-9. 0.
int trelTmpFileName(const char* pszTemplate, std::string* pszPath);

// Installs these functions, and the runtime's trelApiEnd / trelApiReInit and
// the process ID, as the conversion library's host (conversion/core/convhost.h).
void trelInstallConvHost();
