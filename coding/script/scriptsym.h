// The script compiler's symbol tables: one symbol per declared name (variable,
// parameter, procedure or logic table, screen, menu, statemachine, state), a
// global table and a local table (the names of the procedure, logic table or
// statemachine being compiled). Look-up tries the local table first, then the
// global one. Names are case-sensitive.
//
// A symbol's address is a kind or segment byte and a 16-bit index: variables
// and parameters a segment (GLOBAL or LOCAL) and a slot, procedures 0x80 (script
// procedure) or 0x81 (host function) and their index, statemachines 'B', menus
// 'A', logic tables 'D' with their block index, states 'C' and their number.
//
// Symbols keep their address until their table is cleared, so the compiler may
// hold pointers to them meanwhile. One compilation at a time; nothing throws
// except std::bad_alloc when memory runs out.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// `SymbolClass`.
enum SymbolClass {
    SYM_VARIABLE = 1,
    SYM_CONSTANT = 2,  // not produced by the grammar
    SYM_PARAMETER = 3,
    SYM_PROCEDURE = 4,
    SYM_SCREEN = 5,
    SYM_MENU = 6,
    SYM_STATEMACHINE = 7,
    SYM_STATE = 8,
};

// Passing of a symbol's value.
enum SymbolPassing { SYM_BY_VALUE = 1, SYM_BY_REFERENCE = 2 };

// `ScriptSymbol`.
struct ScriptSymbol {
    std::string name;
    int symbolClass = SYM_VARIABLE;
    int type = 0;                          // value type (1 BOOL, 2 INT, 3 REAL, 4 STRING, 6 OBJECT)
    int passing = SYM_BY_VALUE;            // SYM_BY_REFERENCE: the slot holds a reference
    int direction = 0;                     // parameters: 1 in, 2 out, 3 inout
    int objectClass = 0;                   // OBJECT parameters: the class of object they take
    unsigned kind = 0;                     // segment or address kind
    int index = 0;                         // slot, block index or state number
    bool defined = true;                   // false for a forward declaration
    std::vector<ScriptSymbol> parameters;  // procedures and logic tables, in order
    bool hasParameterList = false;         // an extern or a definition gave the list
};

// `ScriptSymbolTable`.
struct ScriptSymbolTable {
    std::deque<ScriptSymbol> globals;
    std::unordered_map<std::string, ScriptSymbol*> globalMap;
    std::deque<ScriptSymbol> locals;
    std::unordered_map<std::string, ScriptSymbol*> localMap;
};

// The symbol of name: local first, then global; null when neither has it.
ScriptSymbol* SymbolFind(ScriptSymbolTable* table, const std::string& name);
ScriptSymbol* SymbolFindGlobal(ScriptSymbolTable* table, const std::string& name);
ScriptSymbol* SymbolFindLocal(ScriptSymbolTable* table, const std::string& name);

// Adds symbol to the global or local table and returns it. The caller has
// checked that the table lacks its name (a name added twice is found as its
// first symbol).
ScriptSymbol* SymbolAddGlobal(ScriptSymbolTable* table, ScriptSymbol symbol);
ScriptSymbol* SymbolAddLocal(ScriptSymbolTable* table, ScriptSymbol symbol);

// Empties the local table, or both.
void SymbolClearLocals(ScriptSymbolTable* table);
void SymbolClearAll(ScriptSymbolTable* table);

// The number of symbols in both tables.
size_t SymbolCount(const ScriptSymbolTable* table);
