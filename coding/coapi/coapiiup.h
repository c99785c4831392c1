// Individual coding (module COAPIIUP): the function values of the vehicle's
// ECUs that belong to its user rather than to its equipment (seat positions,
// welcome light, ...). A new coding from the ZCS or the ASW set would put them
// back to the computed PSW, so they are collected, read from the ECUs, listed,
// changed by the caller and coded back.
//
// The data live in the coding-data handler's individual lists
// (coding/cdh/ind_per.h):
//   - IndividCvt: reference groups (the identifier of the reference FSW,
//     0xFFFF for a group without reference keyword, and a class character),
//     their FSWs (class character, FSW flags) and PSWs (PSW flags);
//   - IndividCbd: per CBD the individual FSWs with their class characters and
//     the PSWs the CBD offers;
//   - IndividTrace: a copy of IndividCvt (or of a CBD's entries, under group
//     0xFFFF) that the trace file and the list getter read.
// A position value is the number of entries from an entry to the end of its
// list (n for the first of n, 1 for the last).
//
// This module keeps four plain lists: the ECUs with individual FSWs and,
// parallel, their CBD file names; the ECUs that could not be read or coded in
// the last loop over them; and the ECU filter (UMRSG names). A class argument
// is "" (every FSW) or "I" and one digit (the FSWs of that class character);
// anything else is refused with 1003, step 1, with the text.
//
// Every function reports its failures to the error manager (code, level 2,
// module "COAPIIUP", its own name, the step) and returns the code; 0 is
// success. What a function changed before a failure stays changed.
// Process-wide state; the coding library is entered by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// FSW flags.
constexpr uint16_t kIndivTakeAllPsw = 0x04;  // every PSW a CBD offers is taken in
constexpr uint16_t kIndivChanged = 0x08;     // a PSW was chosen by the caller
// PSW flags.
constexpr uint16_t kIndivComputed = 0x01;  // the PSW the CVT gives for the ASW set
constexpr uint16_t kIndivActual = 0x02;    // the value an ECU holds
constexpr uint16_t kIndivChosen = 0x08;    // chosen by the caller

// Called by the loops over the individual ECUs: (0, total) first, then
// (i + 1, total) after ECU i.
using CoapiIndividProgress = void (*)(int done, int total);

// --- Collecting and listing ------------------------------------------------------

// Prepares the individual lists (the first call in the process starts from
// nothing) and empties the ECU filter. 0, or 1000 at step 1, 2, 3 when
// IndividCvt, IndividCbd or IndividTrace cannot be started.
int coapiIndividInit();
// Frees the three individual lists and empties the module's lists; later
// calls find no lists and report as the list walkers do. 0.
int coapiIndividEnd();

// Collects the individual FSWs of the series' ECUs: IndividCvt from the CVT
// (coapiGetIndividFswPswFromCvt with mode), then for each ECU of the SGET list
// that passes the ECU filter and is not marked disabled in the ident table
// its CBD ("SGNAME.CBD") into IndividCbd; ECUs whose CBD has individual FSWs
// make the individual ECU list. IndividCvt is then reconciled with the CBDs
// collected: an FSW of none of them goes, an FSW takes its CBD's class
// character, an FSW with kIndivTakeAllPsw gets every PSW a CBD offers, and a
// PSW that one of its CBDs does not offer goes. Copied into IndividTrace
// (traced with the switch IndividTrace on, whose result is then returned).
// 1160 without an entry when the CVT has no individual FSW. 1000: step 1
// series (argument br), 2 the CVT, 3 the SGET list, 5 SGET data (argument the
// ECU), 6 no SGNAME or CBD (argument the ECU), 7 the CBD (argument its file
// name), 8 to 16 a list walk or change, 50 the copy; 1003 step 4 an ECU name
// of the SGET list missing.
int coapiGetIndividFswPsw(const char* br, int mode);
// Builds IndividCvt from the series' CVT for the ASW set and derives the
// FSW/PSW list from the ASWs; with mode 1 the PSW that list gives each
// individual FSW is marked kIndivComputed (its flags replaced). *found 1 when
// the CVT has individual FSWs. Copied into IndividTrace, traced as above.
// 1000 step 1 series (argument br), 1042 step 2 the CVT's individual groups,
// 1000 step 3 the FSW/PSW list, 4 to 11 a walk or change, 12 the copy.
int coapiGetIndividFswPswFromCvt(const char* br, int mode, int* found);
// Evaluates the CBD for its individual FSWs (its earlier entries of
// IndividCbd replaced, the net data rebuilt from the current FSW/PSW list);
// *found 1 when it has some, and then its entries are copied into
// IndividTrace, traced as above. 1003 step 1 empty name; 1043 step 2 the
// evaluation, 1000 step 3 its FSWs, 4 the copy (argument the name).
int coapiGetIndividFswPswFromCbd(const char* cbd_file, int* found);
// Reads each ECU of the individual ECU list (coapiReadNettoDataFromSg) and
// marks kIndivActual on the PSW of each individual FSW that the ECU's net
// data give through its CBD, which is derived from the net data just read
// whatever the net-data trace switch says. The changed and actual marks are
// removed first. An ECU that cannot be read goes to the error ECU list; with
// continue_on_error 0 the call ends there. The progress callback sees (0, n)
// and then (i + 1, n) after each ECU read. Copied into IndividTrace when the
// list is not empty, traced as above. 1000: step 1 series, 2 and 3 the
// resets, 4 an ECU not read (argument the ECU), 5 its FSW/PSW list not
// derived (argument the CBD), 6 to 11 a walk or change, 12 the copy.
int coapiGetIndividFswPswFromSg(int continue_on_error);
// Every FSW of the class loses its FSW flags and its PSWs keep only
// kIndivComputed and kIndivActual. 1003 step 1; 1000 step 2 a change, 3 the walk.
int coapiResetIndividFswPswChanges(const char* cls);
// Every PSW of an FSW of the class keeps only kIndivComputed and
// kIndivChosen. Failures as coapiResetIndividFswPswChanges.
int coapiResetIndividFswPswActual(const char* cls);

// Lists IndividTrace one PSW a call. first non-zero starts a walk with the
// filter: "" every FSW, "I?" only the highest class ("I" and the highest
// class character in *cls, the other outputs empty), "I" and a digit one
// class, else an FSW keyword (not one: 1003 step 1 with the text); type 0
// gives the reference keyword as *name, one entry per group; 1 the FSW
// keyword; 2 no name (1003 step 12). A type outside 0..2 is 1003 step 2
// ("0x%04X"). Each call gives the next entry that passes the filter: *psw its
// PSW keyword, *flags its PSW flags, *position its position, *cls "I" and the
// FSW's class character when it has one. All outputs (each may be null) are
// emptied first and stay empty at the end (result 0). 1000 step 3 / 4 the
// trace cannot be walked (empty after coapiIndividEnd too); 1141 step 6 and
// 1142 step 8 an FSW or PSW walk, 1142 step 9 an FSW without PSW; 1141 step
// 10 / 11 an FSW / reference without keyword, 1003 step 12 a group without
// reference keyword for type 0; 1142 step 13 a PSW without keyword (*name
// then empty).
int coapiGetIndividFswPswList(int first, int type, const char* filter, std::string* name, std::string* psw,
                              std::string* cls, int* flags, int* position);
// Writes IndividTrace to file (empty: the IndividTraceFile setting, default
// INDIVID.TRC) below WORKING_DIR, created anew or appended to, in CR LF
// lines: per group "<reference>, I<c>" (no line for a group without
// reference keyword), per FSW "\t<FSW>, I<c>, 0x<flags>, <position>", per
// PSW "\t\t<PSW>, 0x<flags>, <position>" (", I<c>" only with a class
// character). 1000 step 1 / 2 the default / given name not resolved
// (argument the name), 1021 step 3 not opened; with the path: 1141 step 4 an
// empty trace (nothing written), 5, 6 a reference or FSW without keyword, 8,
// 9 a PSW or FSW walk; 1142 step 7 a PSW without keyword. The lines so far stay.
int coapiTraceIndividFswPsw(const char* file, int new_file);

// Sets the progress callback (null removes it).
void coapiSetIndividProgressCallback(CoapiIndividProgress callback);
// Walks the error ECU list: first 1 from its start, else the next; *sg empty
// past the end; *count its size. Outputs may be null.
void coapiGetIndividErrorSg(int first, std::string* sg, int* count);
// Adds an UMRSG name to the ECU filter (first 1 empties it first; an empty
// name adds nothing). While the filter is not empty only ECUs named in it
// (without regard to case) are collected.
void coapiSetIndividSgFilter(int first, const char* sg);

// --- Changing and coding -----------------------------------------------------------

// Chooses a PSW for an FSW (mode 1: name an FSW keyword) or for a reference
// group (mode 0: name its reference keyword): in each FSW of the class the
// PSW given, or in the later FSWs of the group the PSW at the same position,
// gets kIndivChosen (the FSW's other PSWs lose it) and the FSW kIndivChanged.
// 1003 step 1 class, 2 mode ("0x%04X"), 9 name not an individual FSW, 10 not
// a PSW of its FSWs (argument the text); 1000 step 3 no reference keyword, 4
// to 7 a walk, 14 a change.
int coapiChangeIndividPsw(const char* cls, const char* name, const char* psw, int mode);
// *changed 1 when an FSW of the class carries kIndivChanged. 1003 step 1; 1000
// step 2 a walk.
int coapiIndividPswChanged(const char* cls, int* changed);
// *changed 1 when the CBD of the individual ECU sg has an FSW of the class
// that carries kIndivChanged. 1003: step 1 class, 2 empty name, 3 not an
// individual ECU (argument sg); 1000 step 4 / 5 a walk.
int coapiIndividSgChanged(const char* cls, const char* sg, int* changed);
// In each group whose first FSW carries kIndivChanged, every FSW of the class
// loses its FSW flags and its chosen PSWs become the actual ones (each PSW
// keeps kIndivComputed, gains kIndivActual when it was chosen, loses the
// rest). When a group was taken over, IndividCvt is copied into IndividTrace
// and traced as above. 1003 step 1; 1000 step 2 a change, 3 the walk, 6 the copy.
int coapiSetIndividFswPswChangesToActual(const char* cls);
// Codes the individual ECU sg from the FSW/PSW list of the ASW set in which
// each individual FSW takes its first chosen PSW when it is changed, else its
// first actual PSW (else keeps the derived one). 1003 step 1 empty; 1000:
// step 2 not an individual ECU, 3 the list not derived, 4 a PSW not stored,
// 5 a walk, 8 not coded (argument sg).
int coapiCodeSgByIndividFswPswList(const char* sg);
// Codes every individual ECU whose CBD has a changed FSW; the progress
// callback sees (0, n), then (i + 1, n) per ECU. When one fails, it and every
// later changed ECU go to the error ECU list (emptied first) and the call
// ends with 1000 step 3 (argument the ECU). 1000 step 1 / 2 the change test
// of an ECU before / after the failure (argument the ECU).
int coapiCodeChangedIndividPsw();
// Codes ECU sg from the ZCS key (with its ASW set and the derived FSW/PSW
// list). With keep_old 1 the individual FSWs are collected (mode 0, then 1)
// and read from the ECUs first, and each individual FSW whose ECUs hold
// exactly one value other than the computed one, and none equal to it, keeps
// that value. Two such values, or one beside the computed one, leave a remark
// in the error log (1000 step 14, argument the FSW; step 13 when the computed
// value came after the other one), which is then cleared from the error list
// (reset codes 18, 17). Failures: 1000 step 1 empty sg, 2 and 3 series, 1080
// step 4 the key; with keep_old 1000 steps 6, 7 ("GetIndFswPsw"), 8
// ("GetIndFswPswSg"), 1080 step 9 ("AswFromZcs"); 1000 step 10 SGET list, 11
// the FSW/PSW list, 12 the list walk ("GetIndFswPswList"), 13 a value not set
// ("SetFswPsw"): each of these ends the individual lists (coapiIndividEnd);
// 1000 step 16 the ECU not coded.
int coapiCodeSgByZcsWithOldIndividSettings(int keep_old, const char* gm, const char* sa, const char* vn,
                                           const char* sg);
