// The SGET ECU table (module SGE_PROC): the series' SGET file lists the ECUs
// that vehicles of the series can have, each under an order expression over
// the ASW bit array; the ECUs this vehicle has make the ECU table. An entry
// holds the ECU's description names (SGNAME, CBD, CABD, SGBD), its name in the
// vehicle (UMRSG, the table's key, compared without regard to case), the VM
// file name "V" + series + UMRSG + "." + VMG, and the index of the series-
// configuration ECU line whose table name begins UMRSG (the line index).
//
// Record types of the file: SGAUSWAHL_VM (AUFTRAGSAUSDRUCK, SGNAME, CBD,
// UMRSG, VMG), SGAUSWAHL_SGBD (AUFTRAGSAUSDRUCK, SGNAME, CBD, CABD, SGBD,
// UMRSG), SGAUSWAHL_VMSGBD (all of them) and AUFTRAGSAUSDRUCK (a continuation
// of the previous record's expression). Name fields hold at most 32
// characters, UMRSG and the VM file name 33; an absent field stays empty.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "SGE_PROC". Expression errors come from ausdruck. Process-wide state without
// a lock; one thread at a time.
#pragma once

#include <string>

constexpr int kSgeMaxEntries = 819;
constexpr size_t kSgeMaxName = 32;
constexpr size_t kSgeMaxUmrsg = 33;
constexpr size_t kSgeMaxVmName = 33;

// The texts of an entry as handed out.
struct SgeNames {
    std::string sgname, cbd, cabd, sgbd, umrsg, vm_extension;
};

// Empties the table and reads the series' SGET file (kind 2 of the series
// configuration) with GetSgeFile.
int sgeReadSget();
// Clears every entry (valid flag, line index, texts) and the count.
void sgeResetSgetData();
// The next file read stores every ECU record, marking valid only those whose
// expression holds (one-shot).
void sgeSetReadAllSg();
// The next sgeSetSgetData stores line index 0 instead of looking UMRSG up in
// the series configuration (one-shot).
void sgeSetSkipBauConfCheck();
// Replaces the texts of the entry of the key name, or writes a new entry at the
// position of the count (valid and counted once its line index is found).
// 30 (4430 step 1) for an empty key name, a text longer than its field or a VM
// file name of more than 33 characters; 43 (4443 step 3) when 819 entries are
// counted and a new one is to be added; 34 (4434 step 2) when UMRSG has no ECU
// line (the texts stay written, the entry is neither marked valid nor counted).
int sgeSetSgetData(const char* key, const char* sgname, const char* cbd, const char* cabd, const char* sgbd,
                   const char* umrsg, const char* vmg);
// Position of the first valid entry whose UMRSG equals the name without regard
// to case (on at most 33 characters); -1 when none.
int sgeGetSgIndex(const char* ecu);
// The texts of the entry found by sgeGetSgIndex (the VM extension is the VM
// file name behind its first "."). The outputs are emptied first; 30 (4430
// step 1) for an unknown name.
int sgeGetSgetData(const char* ecu, SgeNames* out);
// Walks the 819 positions (first 1 from position 0, else the next), whatever
// their valid flag: the texts of the position, empty past the last. 0.
int sgeGetNextSgetData(int first, SgeNames* out);
// The file name of kind 1 (VM file), 2 (SGNAME "." CBD), 3 (SGBD) or 4 (CABD)
// of the valid entry with the line index. Output emptied first; 30 (4430): step
// 1 no such entry, step 2 another kind.
int sgeGetDateiName(int line, int kind, std::string* out);
// 0 with the line index of the valid entry whose UMRSG is the name (exact
// comparison); else 1 with the first configured ECU line whose table name is a
// non-empty prefix of the name; else -1.
int sgeGetSgLineIndex(const char* ecu, int* line);
// The UMRSG of every valid entry, each followed by ",": 0, or -1 with the text
// empty when there is none.
int sgeGetValidUmrsgList(std::string* out);

// Over the line index: the position of the valid entry (-1 when none); its
// UMRSG ("XXX" when none); clear its valid flag (-1 when none); set the valid
// flag of the first counted entry of the line, valid or not (-1 when none).
int sgeGetSlotByLine(int line);
std::string sgeGetUmrsgByLine(int line);
int sgeInvalidateLine(int line);
int sgeValidateLine(int line);
// Clears the valid flag of every position.
void sgeInvalidateAll();
// The number of valid entries among the counted ones.
int sgeCountValid();
// The line index stored at a position; -1 outside the table.
int sgeGetLineOfSlot(int slot);
// The number of counted entries.
int sgeGetCount();

// Reads an SGET file (plain when the container is "-" or empty, else its
// member) into the table behind the entries already counted; the read-all flag
// is cleared at the end. 32 (4432 step 1), 50 (4450 step 1), 46 (4446 step 2),
// 34 (4434: step 3 UMRSG without ECU line, also for a record that does not
// hold under read-all; step 4 a continuation of another type; step 5 a record
// of another type; step 6 a record that cannot be read; step 8 a name field
// that cannot be read or a VM file name of more than 33 characters), 43 (4443
// step 7) an 820th entry.
int GetSgeFile(const std::string& path, const std::string& container);
