// The script compiler's symbol tables.
#include "coding/script/scriptsym.h"

#include <utility>

namespace {

ScriptSymbol* Lookup(std::unordered_map<std::string, ScriptSymbol*>* map, const std::string& name) {
    auto it = map->find(name);
    return it == map->end() ? nullptr : it->second;
}

// The map points into the deque, whose push_back leaves references to its other elements valid; a
// vector would move them when it grows and break each pointer handed out before.
ScriptSymbol* Add(std::deque<ScriptSymbol>* list, std::unordered_map<std::string, ScriptSymbol*>* map,
                  ScriptSymbol symbol) {
    list->push_back(std::move(symbol));
    ScriptSymbol* added = &list->back();
    // emplace keeps an entry that exists, so a repeated name is stored and counted again but still
    // found as its first symbol.
    map->emplace(added->name, added);
    return added;
}

}  // namespace

ScriptSymbol* SymbolFindGlobal(ScriptSymbolTable* table, const std::string& name) {
    return Lookup(&table->globalMap, name);
}

ScriptSymbol* SymbolFindLocal(ScriptSymbolTable* table, const std::string& name) {
    return Lookup(&table->localMap, name);
}

// A local symbol hides a global one of the same name.
ScriptSymbol* SymbolFind(ScriptSymbolTable* table, const std::string& name) {
    ScriptSymbol* local = SymbolFindLocal(table, name);
    return local ? local : SymbolFindGlobal(table, name);
}

ScriptSymbol* SymbolAddGlobal(ScriptSymbolTable* table, ScriptSymbol symbol) {
    return Add(&table->globals, &table->globalMap, std::move(symbol));
}

ScriptSymbol* SymbolAddLocal(ScriptSymbolTable* table, ScriptSymbol symbol) {
    return Add(&table->locals, &table->localMap, std::move(symbol));
}

void SymbolClearLocals(ScriptSymbolTable* table) {
    // The map goes first, so that it never holds pointers to destroyed symbols; both must be
    // emptied together.
    table->localMap.clear();
    table->locals.clear();
}

void SymbolClearAll(ScriptSymbolTable* table) {
    SymbolClearLocals(table);
    table->globalMap.clear();
    table->globals.clear();
}

size_t SymbolCount(const ScriptSymbolTable* table) {
    return table->globals.size() + table->locals.size();
}
