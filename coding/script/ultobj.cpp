// The object file of compiled coding scripts: writer, reader and loader.
#include "coding/script/ultobj.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "coding/script/compreport.h"
#include "coding/script/scriptcomp.h"
#include "coding/script/ultexec.h"
#include "coding/script/ulthost.h"
#include "coding/script/ultinstr.h"
#include "coding/script/ultprog.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"
#include "platform/path.h"

namespace {

// Returns the code it was given, so that a caller can report and leave in one statement. Without
// an error list nothing is recorded, but the code still comes back.
int Report(ObjectFile* f, int code) {
    if (f->errors) ReportCompileError(f->errors, code);
    return code;
}

// ---- Writing ----

void PutBytes(ObjectFile* f, const void* bytes, size_t n) {
    // A failure only sets a flag, so the writers can put out a whole section without testing each
    // call; CheckWrite looks at the flag at the section's end. A missing handle counts as a
    // failure too.
    if (!f->out || std::fwrite(bytes, 1, n, f->out) != n) f->writeFailed = true;
}
void PutByte(ObjectFile* f, unsigned v) {
    uint8_t b = uint8_t(v);
    PutBytes(f, &b, 1);
}
// Low byte first by shifting, whatever the byte order of the machine: 0x0102 is written as 02 01.
// Higher bits are cut off.
void Put16(ObjectFile* f, unsigned v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    PutBytes(f, b, 2);
}
void Put32(ObjectFile* f, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    PutBytes(f, b, 4);
}
// A text line: a text that would not read back (a line feed in it, longer than
// room) is error 302; what is written then is cut at its first line feed.
void PutLine(ObjectFile* f, const std::string& text, size_t room) {
    size_t end = text.find('\n');
    if (end != std::string::npos || text.size() > room) Report(f, kObjConstantType);
    // Without a line feed, end is npos and the text is cut at room instead. "ab\ncd" is written as
    // "ab". The line is written even after the error, so the fields behind it keep their places.
    std::string line = text.substr(0, std::min(end, room));
    PutBytes(f, line.data(), line.size());
    PutByte(f, '\n');
}
// Reports a failed write once (304).
void CheckWrite(ObjectFile* f) {
    if (f->writeFailed && f->out) {
        Report(f, kObjCodeWrite);
        // Clearing the handle is what makes the report happen once: later writes set the flag
        // again, but this condition no longer holds.
        std::fclose(f->out);
        f->out = nullptr;
    }
}

// Writes the type byte, then a form that depends on the type; GetConstant must read the same
// forms. Each path writes exactly one entry, also after an error, because the section header has
// already announced the number of constants.
void PutConstant(ObjectFile* f, const UltValue& v) {
    switch (v.type) {
        case ULT_BOOL:
            PutByte(f, ULT_BOOL);
            PutByte(f, UltInt(v) ? 1 : 0);
            return;
        case ULT_INT:
            // Two bytes read back sign-extended: a wider value would come back changed.
            if (UltInt(v) < -32768 || UltInt(v) > 32767) Report(f, kObjConstantType);
            PutByte(f, ULT_INT);
            // -2 goes out as 0xFFFE, and the reader's conversion to int16_t makes it -2 again.
            Put16(f, UltLow(v) & 0xFFFFu);
            return;
        case ULT_REAL: {
            double r = UltReal(v);
            uint64_t bits;
            // Copies the bit pattern of the double, so the value comes back exactly. The low half
            // goes first, as GetConstant expects: 1.0 is 0x3FF0000000000000 and is written as 0,
            // then 0x3FF00000.
            std::memcpy(&bits, &r, 8);
            PutByte(f, ULT_REAL);
            Put32(f, uint32_t(bits));
            Put32(f, uint32_t(bits >> 32));
            return;
        }
        case ULT_STRING:
            PutByte(f, ULT_STRING);
            // A string value without a text object is written as an empty line and comes back as
            // an empty text.
            PutLine(f, v.text ? *v.text : std::string(), kObjTextRoom);
            return;
        case ULT_ULONG:
            PutByte(f, ULT_ULONG);
            Put32(f, UltLow(v));
            return;
        default:
            // No form in the file (a mask literal used as a value): an INT 0 keeps the entry.
            Report(f, kObjConstantType);
            PutByte(f, ULT_INT);
            Put16(f, 0);
            return;
    }
}

// ---- Reading ----

size_t Left(const ObjectFile* f) {
    // The cursor must not pass the end, or this unsigned difference would wrap to a huge number.
    return f->data.size() - f->at;
}
// Does not check the remaining length: the caller must have compared it with Left first. n is at
// most 4, the width of the result.
uint32_t Get(ObjectFile* f, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(f->data[f->at + i]) << (8 * i);
    f->at += n;
    return v;
}
// Reads a text line of at most room characters into *text. False when the
// line feed is missing or comes later (the cursor then stays undefined).
bool GetLine(ObjectFile* f, size_t room, std::string* text) {
    // One more than room, so that a line of exactly room characters is found together with its
    // line feed. Left keeps the search within the data.
    size_t limit = std::min(Left(f), room + 1);
    const uint8_t* start = f->data.data() + f->at;
    const void* lf = std::memchr(start, '\n', limit);
    if (!lf) return false;
    size_t n = size_t(static_cast<const uint8_t*>(lf) - start);
    text->assign(reinterpret_cast<const char*>(start), n);
    // Steps over the line feed as well, which is not part of the text.
    f->at += n + 1;
    return true;
}

// Reads one typed constant into *v; 0, 302 (type) or 301 (data).
int GetConstant(ObjectFile* f, UltValue* v) {
    if (Left(f) < 1) return kObjDataRead;
    unsigned type = Get(f, 1);
    // Bytes that must be left for each type, indexed by type code. The string's entry is 0, since
    // GetLine finds the end of the text itself.
    static const size_t kSize[] = {0, 1, 2, 8, 0, 4};
    // Has to come before kSize is indexed, because the type is a raw byte from the file.
    if (type < ULT_BOOL || type > ULT_ULONG) return kObjConstantType;
    if (Left(f) < kSize[type]) return kObjDataRead;
    switch (type) {
        case ULT_BOOL:
            *v = UltMakeBool(Get(f, 1) != 0);
            return 0;
        case ULT_INT:
            *v = UltMakeInt(int16_t(Get(f, 2)));
            return 0;
        case ULT_REAL: {
            uint64_t bits = Get(f, 4);
            bits |= uint64_t(Get(f, 4)) << 32;
            double r;
            std::memcpy(&r, &bits, 8);
            *v = UltMakeReal(r);
            return 0;
        }
        case ULT_STRING: {
            std::string text;
            if (!GetLine(f, kObjTextRoom, &text)) return kObjDataRead;
            *v = UltMakeText(std::move(text));
            return 0;
        }
        default:
            *v = UltMakeValue(ULT_ULONG, Get(f, 4));
            return 0;
    }
}

// ---- Checking the loaded code ----

size_t AreaSize(unsigned segment) {
    return g_ult_values.areas[segment].values.size();
}

// A GLOBAL or CONST slot that was loaded, or a LOCAL one (checked when it runs).
bool SlotLoaded(unsigned segment, unsigned slot, bool constAllowed) {
    // How many local slots exist is only known while the block runs, so they pass here.
    if (segment == LOCAL) return true;
    if (segment == GLOBAL) return slot < AreaSize(GLOBAL);
    // Only PUSH allows constants. A reference to a constant or a store into one is refused, which
    // keeps constants unchanged by loaded code.
    return segment == CONST && constAllowed && slot < AreaSize(CONST);
}

// A block or object of an address kind that was loaded.
bool ObjectLoaded(unsigned kind, unsigned index) {
    int i = int(index);
    switch (kind) {
        case ULT_ADR_PROCEDURE:
            return UltProcedureAt(i) != nullptr;
        case ULT_ADR_HOST:
            return UltHostFunctionAt(i) != nullptr;
        case ULT_ADR_MENU:
            return UltMenuAt(i) != nullptr;
        case ULT_ADR_STATEMACHINE:
            return UltStateMachineAt(i) != nullptr;
        case ULT_ADR_STATE:
            return true;  // a state number of the statemachine that runs it
        case ULT_ADR_LOGTABLE:
            return UltLogicTableAt(i) != nullptr;
        default:
            return false;
    }
}

bool TypeCode(unsigned a) {
    return a >= ULT_TC_BOOL && a <= ULT_TC_ULONG;
}

// True when word is one the compiler emits in a block of length words and
// everything it names was loaded.
bool WordLoaded(uint32_t word, size_t length) {
    unsigned a = UltWordA(word), b = UltWordB(word);
    switch (UltWordOpcode(word)) {
        case PUSH:
            return SlotLoaded(a, b, true);
        case PUSHREF:
            // Operand A has two meanings here: 0 to 2 is a segment, while address kinds start at
            // 65.
            return a <= LOCAL ? SlotLoaded(a, b, false) : ObjectLoaded(a, b);
        case PUSHIND:
        case STORE:
        case STOREIND:
            return SlotLoaded(a, b, false);
        case NOP:
        case RET:
        case ENTER:
            return a == 0 && b == 0;
        case POP:
            // Operand B is not restricted, unlike for the instructions that take no operand.
            return a == 0;
        case ALLOC:
            return TypeCode(a) && b == 0;
        case OP:
            return a >= OP_ADD && a <= OP_BXOR && b == 0;
        case JMP:
        case JMPF:
            // A target equal to length is the end of the block, one past its last word. In a block
            // of 5 words, 5 is accepted and 6 is not.
            return a == 0 && b <= length;
        case CALL:
            return (a == ULT_ADR_PROCEDURE || a == ULT_ADR_HOST) && ObjectLoaded(a, b);
        case EVALTABLE:
            return a == ULT_ADR_LOGTABLE && ObjectLoaded(a, b);
        case PUSHI:
            // B is the immediate value itself, so each 16-bit number is allowed.
            return TypeCode(a);
        default:
            return false;
    }
}

// Takes the complete block, since jump targets are measured against its final length. An empty
// block passes.
bool BlockLoaded(const std::vector<uint32_t>& words) {
    for (uint32_t w : words)
        if (!WordLoaded(w, words.size())) return false;
    return true;
}

// Every code block of the program object checked once the whole file is read.
bool ProgramLoaded() {
    const UltProgram& p = g_ult_program;
    // An index without a procedure is skipped here; a call to it fails in ObjectLoaded instead.
    for (int i = 0; i < p.procedures.Count(); ++i)
        if (const UltCodeBlock* b = UltProcedureAt(i); b && !BlockLoaded(b->words)) return false;
    for (int i = 0; i < p.statemachines.Count(); ++i) {
        const StateMachineBlock* sm = UltStateMachineAt(i);
        if (!sm) continue;
        if (!BlockLoaded(sm->init_code)) return false;
        for (int s = 0; s < sm->states.Count(); ++s)
            if (!BlockLoaded(sm->states.Find(s)->code)) return false;
    }
    return true;
}

// ---- Loading ----

// What the sections already read left current: the statemachine that STATE
// sections go to and the code block CYCLECODE is appended to.
struct LoadState {
    // Stays null until a STATEMACHINE section was read, which is how a STATE section in front of
    // it is recognised.
    StateMachineBlock* statemachine = nullptr;
    // Points into an object that the program owns. PROC, STATEMACHINE and STATE sections each set
    // it anew.
    std::vector<uint32_t>* block = nullptr;
};

// Loads the section whose header was read. 0, or the error that ends the loading.
int LoadSection(ObjectFile* f, LoadState* s) {
    const ObjectSectionHeader& h = f->header;
    std::vector<uint32_t> words;
    switch (h.type) {
        case OBJ_PROC: {
            // The code is read before the procedure is added, so a section that is too short
            // leaves no empty procedure behind.
            if (int e = ObjectFileReadCode(f, h.length, &words)) return e;
            UltCodeBlock* b = UltAddProcedure(h.name, h.adrIndex);
            b->words = std::move(words);
            s->block = &b->words;
            return 0;
        }
        case OBJ_STATEMACHINE: {
            if (int e = ObjectFileReadCode(f, h.length, &words)) return e;
            s->statemachine = UltAddStateMachine(h.name, h.adrIndex);
            s->statemachine->init_code = std::move(words);
            s->block = &s->statemachine->init_code;
            return 0;
        }
        case OBJ_STATE: {
            if (!s->statemachine) return Report(f, kObjSectionType);
            if (int e = ObjectFileReadCode(f, h.length, &words)) return e;
            // UltAddState takes no name argument, so the name is placed in the statemachine
            // beforehand.
            s->statemachine->pending_state = h.name;
            int n = UltAddState(s->statemachine, words, h.adrIndex);
            UltState* added = s->statemachine->states.Find(n);
            // If the state is not found, the block becomes null, and a following CYCLECODE section
            // is refused instead of being added to the previous block.
            s->block = added ? &added->code : nullptr;
            return 0;
        }
        case OBJ_CYCLECODE:
            if (!s->block) return Report(f, kObjSectionType);
            if (int e = ObjectFileReadCode(f, h.length, &words)) return e;
            // Appends to the block, so a long block can be spread over several sections. Jump
            // targets in it count from the start of the joined block.
            s->block->insert(s->block->end(), words.begin(), words.end());
            return 0;
        case OBJ_LOGTABLE:
            return ObjectFileReadRows(f, h.length, UltAddLogicTable(h.name));
        case OBJ_GLOBDATA:
            // The reader has already reported this error, so only the code is returned; a second
            // Report would count it twice.
            if (ObjectFileReadGlobals(f, h.length) != 0) return kObjGlobalsNotLoaded;
            return 0;
        case OBJ_CONSTDATA:
            // A bad constant gives two entries: the reader's, which says what was wrong, and this
            // one, which says that the section was not loaded.
            if (ObjectFileReadConstants(f, h.length) != 0) return Report(f, kObjConstantsNotLoaded);
            return 0;
        default:
            // Menus and screens need a user interface the coding host lacks.
            return Report(f, kObjSectionType);
    }
}

int LoadSections(ObjectFile* f) {
    int major = 0, minor = 0;
    std::string info;
    if (int e = ObjectFileReadInfo(f, &major, &minor, &info)) return e;
    // The major version must match exactly, while an older minor version is accepted. Nothing
    // after the info line is read before this test.
    if (major != kObjMajorVersion || minor > kObjMinorVersion) return Report(f, kObjVersion);
    LoadState state;
    while (!ObjectFileAtEnd(f)) {
        if (int e = ObjectFileReadSectionHeader(f)) return e;
        if (int e = LoadSection(f, &state)) return e;
    }
    // Checked only after the last section, because code may name procedures, globals or constants
    // that a later section brings.
    if (!ProgramLoaded()) return Report(f, kObjCodeRead);
    return 0;
}

}  // namespace

// Mode "w" opens a handle for writing; mode "r" takes the whole file into memory and leaves no
// handle open. Failure is only returned, not reported, so the caller decides on the message.
int ObjectFileOpen(ObjectFile* f, const std::string& path, const std::string& mode) {
    f->path = path;
    f->data.clear();
    f->at = 0;
    f->writeFailed = false;
    if (mode == "w") {
        // Binary mode, because text mode on Windows would turn each line feed byte into two bytes,
        // inside code words as well.
        f->out = platform::PathFopen(path, "wb");
        return f->out ? 0 : -1;
    }
    if (mode != "r") return -1;
    std::string bytes;
    if (platform::PathReadFile(path, &bytes) != 0) return -1;
    f->data.assign(bytes.begin(), bytes.end());
    return 0;
}

int ObjectFileClose(ObjectFile* f) {
    // The last buffered bytes may reach the disk only now, so closing can fail although the writes
    // before it succeeded.
    if (f->out && std::fclose(f->out) != 0) f->writeFailed = true;
    f->out = nullptr;
    // Also -1 when an earlier write failed and CheckWrite has already closed the handle.
    return f->writeFailed ? -1 : 0;
}

void ObjectFileRemove(ObjectFile* f) {
    // Closed before the removal, since Windows normally does not delete a file that is open.
    if (f->out) std::fclose(f->out);
    f->out = nullptr;
    if (!f->path.empty()) platform::PathRemove(f->path);
}

void ObjectFileWriteInfo(ObjectFile* f, const std::string& text) {
    PutByte(f, kObjMajorVersion);
    PutByte(f, kObjMinorVersion);
    PutLine(f, text, kObjInfoRoom);
    CheckWrite(f);
}

void ObjectFileSetHeader(ObjectFile* f, int type, const std::string& name, int adrIndex, int numPar,
                         const std::string& stringPar1, const std::string& stringPar2, int attribut) {
    // The length starts at 0 and is filled in by the function that writes the section's contents.
    // Index and parameter count are cut to 16 bits, the attribute to 8.
    f->header = ObjectSectionHeader{type,       name,       uint16_t(adrIndex), uint16_t(numPar),
                                    stringPar1, stringPar2, uint8_t(attribut),  0};
}

void ObjectFileSetLength(ObjectFile* f, int length) {
    f->header.length = uint16_t(length);
}

// The order and widths here are the file format: ObjectFileReadSectionHeader reads the same fields
// in the same order, so the two change together.
void ObjectFileWriteSectionHeader(ObjectFile* f) {
    const ObjectSectionHeader& h = f->header;
    PutByte(f, unsigned(h.type));
    PutLine(f, h.name, kObjNameRoom);
    Put16(f, h.adrIndex);
    Put16(f, h.numPar);
    PutLine(f, h.stringPar1, kObjTextRoom);
    PutLine(f, h.stringPar2, kObjTextRoom);
    PutByte(f, h.attribut);
    Put16(f, h.length);
}

void ObjectFileWriteCode(ObjectFile* f, const std::vector<uint32_t>& words) {
    // The compiler keeps blocks within 65536 words; a longer one has no length field.
    if (words.size() > 0xFFFF) f->writeFailed = true;
    // The field has 16 bits: 65536 words would be stored as 0, which is why the failure flag was
    // set beforehand.
    ObjectFileSetLength(f, int(words.size()));
    ObjectFileWriteSectionHeader(f);
    for (uint32_t w : words)
        Put32(f, w);
    CheckWrite(f);
}

// A row takes 12 bytes, three 32-bit words; ObjectFileReadRows divides by that size. The caller
// sets the header first, and only its length is filled in here.
void ObjectFileWriteRows(ObjectFile* f, const LogicTable& table) {
    ObjectFileSetLength(f, table.rows.Count());
    ObjectFileWriteSectionHeader(f);
    for (int i = 0; i < table.rows.Count(); ++i) {
        const UltLogicRow* row = table.rows.Find(i);
        Put32(f, row->value);
        Put32(f, row->mask);
        Put32(f, row->outputs);
    }
    CheckWrite(f);
}

void ObjectFileWriteGlobals(ObjectFile* f) {
    const std::vector<UltValue>& values = g_ult_values.areas[ULT_AREA_GLOBAL].values;
    ObjectFileSetHeader(f, OBJ_GLOBDATA, "Global Data", 0, 0, "", "", 0);
    ObjectFileSetLength(f, int(values.size()));
    ObjectFileWriteSectionHeader(f);
    // One type byte per global and no value: after loading, each starts as 0 of its type. The
    // order gives the slot numbers that the code uses.
    for (const UltValue& v : values)
        PutByte(f, unsigned(v.type));
    CheckWrite(f);
}

void ObjectFileWriteConstants(ObjectFile* f) {
    const std::vector<UltValue>& values = g_ult_values.areas[ULT_AREA_CONST].values;
    ObjectFileSetHeader(f, OBJ_CONSTDATA, "Constant Data", 0, 0, "", "", 0);
    ObjectFileSetLength(f, int(values.size()));
    ObjectFileWriteSectionHeader(f);
    for (const UltValue& v : values)
        PutConstant(f, v);
    CheckWrite(f);
}

void ObjectFileWriteRequiredVersion(ObjectFile* f, int major, int minor) {
    // Goes back to the two version bytes that ObjectFileWriteInfo wrote and replaces them in
    // place. The file position is then 2, at the start of the info text, so further sections must
    // not be written after this call.
    if (!f->out || std::fseek(f->out, 0, SEEK_SET) != 0) f->writeFailed = true;
    PutByte(f, unsigned(major));
    PutByte(f, unsigned(minor));
    CheckWrite(f);
}

int ObjectFileReadInfo(ObjectFile* f, int* major, int* minor, std::string* text) {
    // Two version bytes are needed before the text. Whether the version fits is decided by
    // LoadSections.
    if (Left(f) < 2) return Report(f, kObjInfoMissing);
    *major = int(Get(f, 1));
    *minor = int(Get(f, 1));
    if (!GetLine(f, kObjInfoRoom, text)) return Report(f, kObjInfoMissing);
    return 0;
}

int ObjectFileReadSectionHeader(ObjectFile* f) {
    ObjectSectionHeader& h = f->header;
    if (Left(f) < 1) return Report(f, kObjHeaderRead);
    h.type = int(Get(f, 1));
    // The 4 bytes are the two 16-bit numbers that follow the name; the 3 further down are the
    // attribute byte and the 16-bit length.
    if (!GetLine(f, kObjNameRoom, &h.name) || Left(f) < 4) return Report(f, kObjHeaderRead);
    h.adrIndex = uint16_t(Get(f, 2));
    h.numPar = uint16_t(Get(f, 2));
    if (!GetLine(f, kObjTextRoom, &h.stringPar1) || !GetLine(f, kObjTextRoom, &h.stringPar2) || Left(f) < 3)
        return Report(f, kObjHeaderRead);
    h.attribut = uint8_t(Get(f, 1));
    h.length = uint16_t(Get(f, 2));
    return 0;
}

int ObjectFileReadCode(ObjectFile* f, int count, std::vector<uint32_t>* words) {
    // Compared by division before the vector is sized, so a wrong count in the header cannot ask
    // for more memory than the file has data. 10 bytes left hold 2 words, and a count of 3 is
    // refused.
    if (Left(f) / 4 < size_t(count)) return Report(f, kObjCodeRead);
    words->resize(size_t(count));
    for (uint32_t& w : *words)
        w = Get(f, 4);
    return 0;
}

int ObjectFileReadRows(ObjectFile* f, int count, LogicTable* table) {
    if (Left(f) / 12 < size_t(count)) return Report(f, kObjDataRead);
    for (int i = 0; i < count; ++i) {
        UltLogicRow row;
        row.value = Get(f, 4);
        row.mask = Get(f, 4);
        row.outputs = Get(f, 4);
        table->rows.Add(row);
    }
    return 0;
}

int ObjectFileReadGlobals(ObjectFile* f, int count) {
    if (Left(f) < size_t(count)) return Report(f, kObjGlobalsNotLoaded);
    UltValueArea* area = &g_ult_values.areas[ULT_AREA_GLOBAL];
    for (int i = 0; i < count; ++i) {
        int type = int(Get(f, 1));
        // A global may be of the object type, which has no constant form and which GetConstant
        // therefore refuses. A negative result of UltAreaPushMove also ends the loading.
        if (type < ULT_BOOL || type > ULT_OBJECT || UltAreaPushMove(area, UltMakeValue(type, 0)) < 0)
            return Report(f, kObjGlobalsNotLoaded);
    }
    return 0;
}

int ObjectFileReadConstants(ObjectFile* f, int count) {
    UltValueArea* area = &g_ult_values.areas[ULT_AREA_CONST];
    // Constants differ in size, so the remaining length cannot be checked up front as for the
    // globals; GetConstant checks it entry by entry.
    for (int i = 0; i < count; ++i) {
        UltValue v;
        if (int e = GetConstant(f, &v)) return Report(f, e);
        if (UltAreaPushMove(area, std::move(v)) < 0) return Report(f, kObjDataRead);
    }
    return 0;
}

bool ObjectFileAtEnd(const ObjectFile* f) {
    return f->at >= f->data.size();
}

// Replaces the loaded program by the one in the object file. The old objects go first, then the
// host functions are registered, because the code check needs them. The result is the number of
// errors in the list, so 0 means loaded; errors must not be null.
int LoadObjectFile(const std::string& name, const ScriptCompileHost* host, ScriptCompileErrors* errors) {
    UltClearRunObjects();
    UltRegisterHostRows();
    UltSelectArea(ULT_AREA_GLOBAL);
    ObjectFile f;
    f.errors = errors;
    std::string path;
    // Evaluated from left to right: the path is resolved before the object file's name is derived
    // from it. An empty name, an unresolved path and an unreadable file end in the same error,
    // which carries the name as given.
    if (name.empty() || platform::PathResolve(CompileScriptPath(name, host), &path) != platform::kPathOk ||
        ObjectFileOpen(&f, CompileObjectFileOf(path), "r") != 0) {
        ReportCompileErrorName(errors, kObjCannotOpen, name);
        return errors->errorCount;
    }
    // The returned code is not needed, as the errors were also entered in the list whose count is
    // returned.
    LoadSections(&f);
    return errors->errorCount;
}

namespace {

// Loads the object file of the script named by a command text or taken whole.
int LoadObjectNamed(const ScriptCompileHost* host, const std::string& script) {
    ScriptCompileErrors errors;
    // Tested first, since the error output is taken from the host.
    if (!host) {
        ReportCompileError(&errors, kObjNoHost);
        return errors.errorCount;
    }
    errors.output = host->errorOutput;
    CompileReportReset(&errors);
    // The list keeps pointers to the script's name and to the local line number, so both have to
    // live as long as the loading does. The line stays 0, as an object file has no lines.
    errors.fileName = &script;
    int line = 0;
    errors.line = &line;
    try {
        int result = LoadObjectFile(script, host, &errors);
        // The program's run-time errors name its own file (an object file
        // keeps no lines), not the script the compiler read last.
        if (result == 0) UltSetSourcePosition(script, 0);
        return result;
    } catch (...) {
        // Lack of memory: nothing of the file stays.
        UltClearRunObjects();
        // Differs from an error count, which is not negative, so a caller can tell this case from
        // errors in the file.
        return -1;
    }
}

}  // namespace

int LoadObjectScript(void* hostWindow, const ScriptCompileHost* host, const std::string& commandText) {
    (void)hostWindow;
    // Works on a copy, from which blanks and tabs at the end are removed before the script's name
    // is looked for.
    std::string text = commandText;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::string script;
    // A text that names no script is no error: the result is 0 and the program loaded so far stays
    // as it is.
    if (!CompileCommandScript(text, &script)) return 0;
    return LoadObjectNamed(host, script);
}

// Takes a name instead of a command text, so nothing is trimmed here. As above, 0 may also mean
// that no script was named and nothing was loaded.
int LoadObjectScriptFile(const ScriptCompileHost* host, const std::string& name) {
    std::string script;
    if (!CompileNameScript(name, &script)) return 0;
    return LoadObjectNamed(host, script);
}
