// The action library's call data, run flags, lists and progress hook (see
// trelcall.h), and their installation as the conversion library's host.
#include "trellib/core/trelcall.h"

#include <cstring>

#include "conversion/core/convhost.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelrt.h"

namespace {

// The accessors return references to these objects. Resetting assigns into them instead of
// replacing them, so a reference obtained earlier stays valid and shows the cleared values.
TrelCallData g_call;
TrelRunFlags g_flags;
TrelLists g_lists;
TrelProgressHook g_progress = nullptr;

// Stores the text when it fits the capacity; a null text changes nothing.
int Store(std::string* field, const char* text, size_t capacity) {
    if (text == nullptr) return 0;
    // A text of exactly the capacity still fits: with capacity 3, "E46" is stored, while "E46X"
    // gives 1 and leaves the old text in place. The null test has to come first because strlen
    // needs a real string.
    if (std::strlen(text) > capacity) return 1;
    *field = text;
    return 0;
}

// A null output pointer is accepted and skipped; the result is 0 either way.
int Copy(const std::string& field, std::string* out) {
    if (out != nullptr) *out = field;
    return 0;
}

// Reduces any non-zero value to 1, so the getters return 0 or 1 whatever the caller passed.
int Flag(int on) {
    return on != 0 ? 1 : 0;
}

}  // namespace

// Assigning fresh objects restores the default member values, so a field added to one of the
// structs is reset too as long as it has an initialiser or a default constructor. g_progress is
// left out on purpose of the session rule in the header.
void trelCallReset() {
    g_call = TrelCallData{};
    g_flags = TrelRunFlags{};
    g_lists = TrelLists{};
}

// Also drops the run lists and the copied action IDs, but leaves the call data and run flags as
// they are.
void trelCallFreeLists() {
    g_lists = TrelLists{};
}

TrelCallData& trelCallData() {
    return g_call;
}
TrelRunFlags& trelRunFlags() {
    return g_flags;
}
TrelLists& trelLists() {
    return g_lists;
}

int trelSetActionID(uint32_t id) {
    g_call.actionID = id;
    return 0;
}
int trelSetBr(const char* br) {
    return Store(&g_call.br, br, kTrelBrLen);
}
int trelSetBrCode(int32_t code) {
    g_call.brCode = code;
    return 0;
}
int trelSetFgNr(const char* fgNr) {
    return Store(&g_call.fgNr, fgNr, kTrelFgNrLen);
}
int trelSetGM(const char* gm) {
    return Store(&g_call.gm, gm, kTrelGmLen);
}
int trelSetSA(const char* sa) {
    return Store(&g_call.sa, sa, kTrelSaLen);
}
int trelSetVN(const char* vn) {
    return Store(&g_call.vn, vn, kTrelVnLen);
}
int trelSetFA(const char* fa) {
    return Store(&g_call.fa, fa, kTrelFaLen);
}
void trelSetFaVehicle(int on) {
    g_call.faVehicle = Flag(on);
}

uint32_t trelGetActionID() {
    return g_call.actionID;
}
// Hands out a reference to the stored text, not a copy, so its content changes with the next
// trelSetBr or reset.
const std::string& trelGetBr() {
    return g_call.br;
}
int trelGetBrCode(int32_t* code) {
    if (code != nullptr) *code = g_call.brCode;
    return 0;
}
int trelGetFA(std::string* fa) {
    return Copy(g_call.fa, fa);
}
int trelGetGM(std::string* gm) {
    return Copy(g_call.gm, gm);
}
int trelGetSA(std::string* sa) {
    return Copy(g_call.sa, sa);
}
int trelGetVN(std::string* vn) {
    return Copy(g_call.vn, vn);
}

// With 17 or more characters the short form starts at index 10: "WBAAL310291234567" gives
// "1234567". An 18-character text gives characters 11 to 17 and drops the last one. Shorter texts
// are cut from the front, so "ABCDEFGHIJ" gives "ABCDEFG" and an empty one stays empty.
int trelGetShortFgNr(std::string* shortFgNr) {
    if (shortFgNr == nullptr) return 0;
    // The caller's buffer holds 7 characters: a VIN of 8 to 16 characters
    // (which the vehicle-data check refuses anyway) is cut, never overrun.
    const std::string& vin = g_call.fgNr;
    *shortFgNr = vin.size() < 17 ? vin.substr(0, kTrelShortFgNrLen) : vin.substr(10, kTrelShortFgNrLen);
    return 0;
}

int trelIsFaVehicle() {
    return g_call.faVehicle;
}

void trelSetMenu(int menu) {
    g_call.menu = menu;
}
void trelSetMenuItem(int item) {
    g_call.menuItem = item;
}
int trelGetMenu() {
    return g_call.menu;
}
int trelGetMenuItem() {
    return g_call.menuItem;
}

void trelClearRunFlags() {
    g_flags = TrelRunFlags{};
}
void trelSetZcsFaChanged(int on) {
    g_flags.zcsFaChanged = Flag(on);
}
int trelGetZcsFaChanged() {
    return g_flags.zcsFaChanged;
}
void trelSetEwsEntryFailed(int on) {
    g_flags.ewsEntryFailed = Flag(on);
}
int trelGetEwsEntryFailed() {
    return g_flags.ewsEntryFailed;
}
void trelSetFaWriteFailed(int on) {
    g_flags.faWriteFailed = Flag(on);
}
int trelGetFaWriteFailed() {
    return g_flags.faWriteFailed;
}
void trelSetAbgEwsWriteFailed(int on) {
    g_flags.abgEwsWriteFailed = Flag(on);
}
int trelGetAbgEwsWriteFailed() {
    return g_flags.abgEwsWriteFailed;
}
void trelSetAbgBlockUnread(int on) {
    g_flags.abgBlockUnread = Flag(on);
}
int trelGetAbgBlockUnread() {
    return g_flags.abgBlockUnread;
}

// A repeated keyword also answers 0, so the caller cannot tell from the result whether the option
// was added.
int trelAddCkwCv(const char* keyword, const char* value) {
    if (keyword == nullptr || value == nullptr) return 0;
    for (const std::string& listed : g_lists.ckw)
        if (listed == keyword) return 0;
    // Both lists grow together; a value belongs to its keyword only through the shared index.
    g_lists.ckw.emplace_back(keyword);
    g_lists.cv.emplace_back(value);
    return 0;
}

int trelSetCv(const char* keyword, const char* value) {
    if (keyword == nullptr || value == nullptr) return 0;
    // trelLists() lets other code change either vector on its own, so the loop is bounded by both
    // sizes. It runs on after a match, which updates duplicates as well.
    for (size_t i = 0; i < g_lists.ckw.size() && i < g_lists.cv.size(); ++i)
        if (g_lists.ckw[i] == keyword) g_lists.cv[i] = value;
    return 0;
}

void trelClearCkwCv() {
    g_lists.ckw.clear();
    g_lists.cv.clear();
}

// Clears what belongs to one run only; the offered options in ckw and cv and the action IDs
// survive.
void trelClearRunLists() {
    g_lists.runCkwIds.clear();
    g_lists.runCvIds.clear();
    g_lists.runCkw.clear();
    g_lists.runCv.clear();
}

int trelGetRunCvText(int index, std::string* text) {
    if (text == nullptr) return 0;
    // Emptied before the index is checked, so a bad index cannot leave the caller's old text
    // behind.
    text->clear();
    // The sign is tested before the cast, because -1 converted to size_t would become a huge
    // index.
    if (index >= 0 && size_t(index) < g_lists.runCv.size()) *text = g_lists.runCv[size_t(index)];
    return 0;
}

// Returning the old hook lets a caller put it back afterwards.
TrelProgressHook trelSetProgressCallback(TrelProgressHook hook) {
    TrelProgressHook previous = g_progress;
    g_progress = hook;
    return previous;
}

int trelReportProgress(int percent) {
    return g_progress != nullptr ? g_progress(percent) : 0;
}

// Reads the VIN at call time, so trelSetFgNr has to come first. With "WBAAL310291234567" set, the
// template "abgblock_ZZ00000.dat" yields a name ending in "abgblock_1234567.dat".
int trelTmpFileName(const char* pszTemplate, std::string* pszPath) {
    if (pszPath == nullptr) return 0;
    std::string shortFgNr;
    trelGetShortFgNr(&shortFgNr);
    return trelTmpFileNameFor(pszTemplate, shortFgNr, pszPath);
}

// The host receives functions, not values: they read the globals on each call, so data set after
// the installation is seen without installing again.
void trelInstallConvHost() {
    ConvHost host;
    host.trelAddCkwCv = trelAddCkwCv;
    host.trelApiEnd = trelApiEnd;
    host.trelApiReInit = trelApiReInit;
    host.trelGetBrCode = trelGetBrCode;
    host.trelGetFA = trelGetFA;
    host.trelGetGM = trelGetGM;
    host.trelGetSA = trelGetSA;
    host.trelGetVN = trelGetVN;
    host.trelGetMenu = trelGetMenu;
    host.trelGetMenuItem = trelGetMenuItem;
    // Wrapped in a lambda to convert the process ID to int; having no captures, it can still serve
    // as a plain function pointer.
    host.trelGetProcessID = [] { return int(trelGetProcessID()); };
    host.trelGetShortFgNr = trelGetShortFgNr;
    host.trelIsFaVehicle = trelIsFaVehicle;
    host.trelReportProgress = trelReportProgress;
    host.trelSetCv = trelSetCv;
    host.trelTmpFileName = trelTmpFileName;
    convSetHost(host);
}
