// The individual-coding lists (module IND_PER): the FSW/PSW settings that
// belong to one vehicle only and must survive a new coding.
//   - IndividCvt: settings taken from the CVT file and changed by the coding
//     API, in groups by reference FSW (16-bit) and reference index (a class
//     character, 0 for none); FSW nodes carry an FSW index and a kind (0: PSW
//     given by the record, 4: PSWs taken from the normal groups); PSW nodes a value;
//   - IndividCbd: the settings per CBD file (names compared without regard to
//     case, at most 35 characters); FSW nodes carry a value instead of a kind;
//   - IndividTrace: a copy of either, walked to write the trace (reference
//     0xFFFF for entries copied from IndividCbd).
// Each list owns its nodes; a list that exists may be empty, and an empty list
// has no element to walk. 0xFFFF as kind, PSW or value argument means "not
// given". Each list has its own walk per level (group, FSW, PSW); a walk started
// with first 1 gives the first element and the number of elements, each later
// call the next element and a count one lower, then empty outputs and 0. A walk
// goes over the chain as it was when the walk started.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "IND_PER". Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t kIndNotGiven = 0xFFFF;
constexpr size_t kIndMaxCbdName = 35;

// Lifecycle. InitIndividCvt and InitIndividTrace start the list empty (freeing
// the old one); InitIndividCbd creates it only when it does not exist. The Free
// functions free the list: it no longer exists. ResetIndividLists frees all three.
int InitIndividCvt();
int InitIndividCbd();
int InitIndividTrace();
int FreeIndividCvt();
int FreeIndividCbd();
int FreeIndividTrace();
void ResetIndividLists();

// Adds a setting to IndividCvt. The group: with mode 0 the one of equal
// reference and index; with bit 0 of mode set the first of that reference whose
// index is equal or 0; with another mode the first of that reference; else a new
// group. The FSW node: the first of that FSW whose index is equal or 0 (its kind
// replaced unless 0xFFFF), else a new one, without PSW chain when psw is 0xFFFF.
// The PSW node (psw not 0xFFFF): its value replaced unless 0xFFFF, or a new one
// (value 0 for 0xFFFF). 105 (4505 step 1) when the list does not exist.
int PutPswToIndividCvt(uint16_t ref, char ref_index, uint16_t fsw, uint16_t kind, char fsw_index,
                       uint16_t psw, uint16_t value, int mode);
// Gives an FSW of the first group of the reference a class index: the group
// takes the index when it has none, else the group of that index is used or
// created behind the reference's groups as a copy (the FSW with the index, the
// others with 0); in the group the FSW's first node takes the index when it has
// none, else a copy of its last node with the index is placed behind it.
// 105 (4505): a 0 argument (step 1), no or empty list (2), no group of the
// reference (3), a group without FSW (4, 7), the FSW not in the group (8).
int InsertFswIxToIndividCvt(uint16_t ref, uint16_t fsw, char index);
// Remove the first node of the FSW in the first group of the reference (with its
// PSWs), or one of its PSWs; an FSW left without PSW and a group left without
// FSW go too. 36 (4436): no or empty list (step 1), group without FSW (3), FSW
// without PSW (5); 54 (4454): reference (2), FSW (4) or PSW (6) not found.
int DeleteFswFromIndividCvt(uint16_t ref, uint16_t fsw);
int DeletePswFromIndividCvt(uint16_t ref, uint16_t fsw, uint16_t psw);

// Walks of IndividCvt (groups; the FSWs of the group of exactly that reference
// and index; the PSWs of the FSW node of exactly that FSW and index). A starting
// call fails with 105 (4505): no list (step 1), group not found (2), group
// without FSW (3), FSW not found (4). An FSW without PSW has no PSW to walk.
int GetRefFromIndividCvt(uint16_t* ref, char* ref_index, int* count, int first);
int GetFswFromIndividCvt(uint16_t ref, char ref_index, uint16_t* fsw, uint16_t* kind, char* fsw_index,
                         int* count, int first);
int GetPswFromIndividCvt(uint16_t ref, char ref_index, uint16_t fsw, char fsw_index, uint16_t* psw,
                         uint16_t* value, int* count, int first);

// Adds an empty CBD node unless the name is listed. 105 (4505 step 1): empty
// name, more than 35 characters, or no list.
int PutCbdToIndividCbd(const char* cbd);
// Adds a setting: the CBD node found or appended, the FSW node of that FSW and
// index found or placed behind the FSW's last node (its value set), the PSW node
// found or appended (its value set). 105 (4505): empty or over-long name (step
// 1), no list (step 2).
int PutPswToIndividCbd(const char* cbd, uint16_t fsw, char fsw_index, uint16_t value, uint16_t psw,
                       uint16_t psw_value);
// Removes the CBD with its settings; an absent name changes nothing. 0.
int DeleteCbdFromIndividCbd(const char* cbd);
// Walks of IndividCbd. An empty list or an unknown CBD name gives nothing
// without error. A starting call fails with 105 (4505): no list (step 1), CBD
// without FSW (3), FSW not found (4), FSW without PSW (5).
int GetCbdFromIndividCbd(std::string* cbd, int* count, int first);
int GetFswFromIndividCbd(const char* cbd, uint16_t* fsw, char* fsw_index, uint16_t* value, int* count,
                         int first);
int GetPswFromIndividCbd(const char* cbd, uint16_t fsw, char fsw_index, uint16_t* psw, uint16_t* value,
                         int* count, int first);

// Starts IndividTrace anew and copies into it IndividCvt (source "CVT") or the
// settings of the named CBD, of all CBDs for an empty name (source "CBD"; any
// letter case), under reference 0xFFFF with the FSW index as reference index.
// 105 (4505): a bad source (step 1), no IndividCvt (3); 30 (4430 step 6): the
// CBD is not listed.
int CopyToIndividTrace(const char* source, const char* cbd);
// Walks of IndividTrace, as those of IndividCvt; restarting the group walk on an
// empty list also fails with 105 (4505 step 2).
int GetRefFromIndividTrace(uint16_t* ref, char* ref_index, int* count, int first);
int GetFswFromIndividTrace(uint16_t ref, char ref_index, uint16_t* fsw, uint16_t* kind, char* fsw_index,
                           int* count, int first);
int GetPswFromIndividTrace(uint16_t ref, char ref_index, uint16_t fsw, char fsw_index, uint16_t* psw,
                           uint16_t* value, int* count, int first);
