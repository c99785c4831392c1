// The interpreter's program object: the procedure table (script procedure code
// blocks by call index, the host function list, the name map), the objects that
// EVALTABLE and the statemachine code address (logic tables, statemachine and
// menu blocks), the run flags of the cycle, and the call record that every host
// function receives.
//
// The compiler and the object-file loader fill it; the executor reads it. Blocks
// are owned by the program object and keep their address until it is cleared,
// so return records may point at them. One process-wide instance, used by one
// thread at a time. Lack of memory while filling throws std::bad_alloc (the
// compiler's and loader's failure path); nothing else throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "coding/script/ultinstr.h"

struct UltCallRecord;

// A host function: (window handle, call record). The window handle is always null
// here; arguments and results go through the argument accessors (ultvalue.h).
typedef void (*UltHostFunction)(void* window, UltCallRecord* call);

// The executor's form of an instruction word, decoded once when a block is
// first run (UltDecodeBlock, ultexec.h): the opcode and the operand that picks
// its variant (segment, operator) are folded into one handler number, so a step
// needs neither to take the word apart nor to look at its operands again.
enum UltHandler : uint8_t {
    ULT_H_END,  // past the block's last word, or an opcode outside 1-16
    ULT_H_PUSH_GLOBAL,
    ULT_H_PUSH_CONST,
    ULT_H_PUSH_LOCAL,
    ULT_H_PUSHREF,
    ULT_H_PUSHIND,
    ULT_H_NOP,
    ULT_H_POP,
    ULT_H_STORE_GLOBAL,
    ULT_H_STORE_CONST,
    ULT_H_STORE_LOCAL,
    ULT_H_STOREIND,
    ULT_H_ALLOC,
    ULT_H_PUSHI,
    ULT_H_ADD,  // OP with the operators that have an INT fast path
    ULT_H_SUB,
    ULT_H_MUL,
    ULT_H_LT,
    ULT_H_GT,
    ULT_H_LE,
    ULT_H_GE,
    ULT_H_EQ,
    ULT_H_NE,
    ULT_H_OP,  // OP with any other operator
    ULT_H_JMP,
    ULT_H_JMPF,
    ULT_H_CALL,
    ULT_H_RET,
    ULT_H_ENTER,
    ULT_H_EVALTABLE,
    ULT_H_REFUSE,  // an operand no compiler emits: run-time error 401
    ULT_H_COUNT
};

struct UltInstr;
// Executes one decoded instruction of the executor's block; returns 1.
typedef int (*UltInstrRun)(const UltInstr& in);

// A decoded instruction: the function that executes it, operand B, operand A
// and the handler number. A jump's target is already limited to the block's
// end.
struct UltInstr {
    UltInstrRun run = nullptr;
    uint32_t b = 0;
    uint8_t a = 0;
    uint8_t handler = ULT_H_END;
};

// A code block: a script procedure, a generated entry or a logic table's body.
// words is the block as compiled or loaded; code is its decoded form with one
// ULT_H_END past the last word, empty until the executor decodes it (so it may
// change where the block is const). Whoever changes the words of a block that
// has been decoded empties its code.
struct UltCodeBlock {
    std::string name;
    std::vector<uint32_t> words;
    mutable std::vector<UltInstr> code;
};

// One logic-table row: the inputs match when (inputs & mask) == value; outputs
// holds the output bits, the first output in the highest of n_out bits.
struct UltLogicRow {
    uint32_t value = 0;
    uint32_t mask = 0;
    uint32_t outputs = 0;
};

struct LogicTable {
    std::string name;
    WordArray<UltLogicRow> rows;
};

// One state of a statemachine: its name and code.
struct UltState {
    std::string name;
    std::vector<uint32_t> code;
};

struct StateMachineBlock {
    std::string name;
    std::vector<uint32_t> init_code;
    std::string pending_state;   // name of the next state to be added
    WordArray<UltState> states;  // a state's number is its index
};

struct UltMenuBlock {
    std::string name;
    std::vector<uint32_t> code;
};

// What a name stands for: an address kind (0x80 procedure, 0x81 host function,
// 'A' menu, 'B' statemachine, 'D' logic table) and the index within that kind.
struct UltNameEntry {
    unsigned kind = 0;
    int index = -1;
};

// Event-flag masks of the host functions (bit 0x02, 0x04 and 0x10 never change,
// so each passes; 0x20 and 0x40 follow the configuration's PEM and DTM).
constexpr uint32_t kUltMaskBuiltin = 0x06;
constexpr uint32_t kUltMaskDiagnostic = 0x10;
constexpr uint32_t kUltMaskCodingData = 0x76;
constexpr uint32_t kUltInitialEventFlags = 0x76;

// The interpreter configuration record (language 1 English, 2 German; printer
// 0-2; barcode, PEM and DTM flags) and the script settings record.
struct UltConfigRecord {
    int language = 2;
    int printer = 0;
    int barcode = 0;
    int pem = 0;
    int dtm = 0;
};
struct UltScriptSettings {
    int editor = 0;         // 1: sources edited under Windows
    int select_dialog = 0;  // 1: scripts chosen in a dialog
    std::string script_list_file;
};

// The call record handed to every host function: ten references in a fixed order.
// Coding scripts use only the event flags word and the two settings records.
struct UltCallRecord {
    int* screen_counts;
    int* screen_setting;
    int* rows;
    int* rows_copy;
    int* columns;
    int* columns_copy;
    int* counter;
    uint32_t* event_flags;
    UltConfigRecord* config;
    UltScriptSettings* settings;
};

// The process-wide call record, its referenced storage included.
UltCallRecord* UltCall();
// Gives the call record's values their start values (event flags 0x76).
void UltCallRecordReset();
// True when the call record's event flags word has a bit of mask: a host
// function does its work only then.
inline bool UltMaskPasses(const UltCallRecord* call, uint32_t mask) {
    return call && call->event_flags && (*call->event_flags & mask) != 0;
}

// The function of ULT_H_END: UltTrigger's step at a block's end is the
// run-state machine's (ultexec.cpp). Every other caller looks at the handler
// number before it runs an instruction.
int UltBlockEndTrigger(const UltInstr& in);

// The end of every block, and all the code there is while no block is loaded.
inline constexpr UltInstr kUltBlockEnd{UltBlockEndTrigger, 0, 0, ULT_H_END};

// The executor: the code block being run and where in it. ip points at the
// decoded instruction that runs next, so that a step reads it without an
// index computation; it runs from code to code + count, where the block ends
// (the index of an instruction, its pc, is ip - code).
struct UltExecutor {
    const UltCodeBlock* block = nullptr;
    const UltInstr* code = &kUltBlockEnd;
    const UltInstr* ip = &kUltBlockEnd;
    uint32_t count = 0;  // number of words
    int flag = 0;        // the condition flag JMPF tests
};

// Load modes of the script host.
enum UltLoadMode { ULT_LOAD_RUN = 0, ULT_LOAD_COMPILE_ONLY = 1, ULT_LOAD_OBJECT = 2 };

struct UltProgram {
    WordArray<std::unique_ptr<UltCodeBlock>> procedures;  // CALL 0x80 B
    WordArray<UltHostFunction> host_functions;            // CALL 0x81 B, registration order
    std::unordered_map<std::string, UltNameEntry> names;
    std::unordered_map<UltHostFunction, UltNameEntry> host_entries;  // first entry of each function
    std::vector<UltNameEntry> second_entries;                        // entries of functions registered again
    WordArray<std::unique_ptr<UltMenuBlock>> menus;                  // kind 'A'
    WordArray<std::unique_ptr<StateMachineBlock>> statemachines;     // kind 'B'
    WordArray<std::unique_ptr<LogicTable>> logic_tables;             // kind 'D'
    // Run flags of the cycle (ultexec). Whoever changes stepping or load_mode
    // outside ultexec calls UltRunFlagsChanged (ultexec.h) afterwards.
    const UltCodeBlock* pending_start = nullptr;
    bool stepping = false;
    bool running = false;
    int cycle = 0;       // 0, 1, 2
    int saved_area = 0;  // the area selected before the start code was loaded
    int load_mode = ULT_LOAD_RUN;
    UltExecutor executor;
};

// The process-wide program object.
// Hidden: the executor reaches it directly, without a look-up in the global
// offset table of position-independent code.
[[gnu::visibility("hidden")]] extern UltProgram g_ult_program;

// Creates the script procedure block name at index (or the next free index when
// index is negative) and maps the name to it. Returns the block, or null when
// index is above 65535.
UltCodeBlock* UltAddProcedure(const std::string& name, int index = -1);
// The procedure block at a call index, or null.
UltCodeBlock* UltProcedureAt(int index);
// The procedure block of a name, or null.
UltCodeBlock* UltFindProcedure(const std::string& name);

// Creates a logic table, statemachine or menu block the same way.
LogicTable* UltAddLogicTable(const std::string& name, int index = -1);
LogicTable* UltLogicTableAt(int index);
StateMachineBlock* UltAddStateMachine(const std::string& name, int index = -1);
StateMachineBlock* UltStateMachineAt(int index);
UltMenuBlock* UltAddMenu(const std::string& name, int index = -1);
UltMenuBlock* UltMenuAt(int index);
// Adds a state under the statemachine's pending name: at state number (or after
// the last state when number is negative). Returns its number, or -1 above 65535.
int UltAddState(StateMachineBlock* sm, const std::vector<uint32_t>& code, int number = -1);

// Appends function to the host function list under name and returns its entry
// {0x81, index}. A function registered before keeps its first entry in the
// function map; the new entry goes to the second list.
UltNameEntry UltRegisterHostFunction(const std::string& name, UltHostFunction function);
// The host function at an index of the list, or null.
UltHostFunction UltHostFunctionAt(int index);
// The host function registered under name, or null.
UltHostFunction UltFindHostFunction(const std::string& name);
// The first entry of a registered function; kind 0 when it is not registered.
UltNameEntry UltHostEntryOf(UltHostFunction function);
// What CALL with operand A kind and operand B index calls: kind 0x80 the script
// procedure block at index (answer 1), any other kind the host function at index
// (answer 2); 0 with nothing found, and always 0 in load mode 1 (compile only).
int UltFindForCall(unsigned kind, int index, const UltCodeBlock** block, UltHostFunction* function);
// What a name stands for; kind 0 when unknown.
UltNameEntry UltFindName(const std::string& name);

// Makes *to a copy of the compiled parts of from: procedures, host functions,
// names and entries, menus, statemachines and logic tables (each block copied,
// gaps kept). The run flags and the executor of *to start anew; its load mode
// stays. Lack of memory throws std::bad_alloc.
void UltProgramCopy(const UltProgram& from, UltProgram* to);

// Removes all names, entries, blocks, host functions and objects, and resets the
// run flags and the executor (the load mode stays). Return records point into
// the blocks: clear the value areas with it.
void UltProgramClear();
