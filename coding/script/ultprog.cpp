// The program object: procedure table, host function list, logic tables,
// statemachine and menu blocks, run flags, and the call record.
#include "coding/script/ultprog.h"

// Holds the process-wide program and call record, and the functions that fill, search, copy and
// empty them. Objects are created under a name and an index: the index reaches the object in its
// own list, while one name map shared by all kinds leads to a kind and index. Host functions are
// additionally mapped from their pointer. Procedure calls are resolved by index, without the name
// map. Clearing the program leaves the call record's values alone; they have their own reset.
UltProgram g_ult_program;

namespace {

constexpr int kMaxIndex = 0xFFFF;

// The storage the call record refers to.
struct CallStorage {
    int screen_counts = 0;
    int screen_setting = 2;
    int rows = 16;
    int rows_copy = 16;
    int columns = 7;
    int columns_copy = 7;
    int counter = 0;
    uint32_t event_flags = kUltInitialEventFlags;
    UltConfigRecord config;
    UltScriptSettings settings;
};

CallStorage g_storage;
// Initialised by position, so the order must follow UltCallRecord's fields: swapping two int
// pointers would still compile.
UltCallRecord g_call = {&g_storage.screen_counts, &g_storage.screen_setting, &g_storage.rows,
                        &g_storage.rows_copy,     &g_storage.columns,        &g_storage.columns_copy,
                        &g_storage.counter,       &g_storage.event_flags,    &g_storage.config,
                        &g_storage.settings};

// Puts a new object of kind into list at index (next free when negative) and
// maps its name; null when the index cannot be encoded.
template <typename T>
T* AddObject(WordArray<std::unique_ptr<T>>* list, unsigned kind, const std::string& name, int index) {
    // With three slots in the list, index -1 becomes 3. The limit is tested after this, so 65535
    // is the last index accepted, whether given or chosen here.
    if (index < 0) index = list->Count();
    if (index > kMaxIndex) return nullptr;
    auto object = std::make_unique<T>();
    object->name = name;
    // Taken before the move, which leaves object empty.
    T* raw = object.get();
    list->SetAtGrow(index, std::move(object));
    // A name already in the map, even for another kind, now leads to the new object; the lists of
    // other kinds are not touched.
    g_ult_program.names[name] = UltNameEntry{kind, index};
    return raw;
}

// Copies a block list, each block anew; empty slots stay empty.
template <typename T>
void CopyBlocks(const WordArray<std::unique_ptr<T>>& from, WordArray<std::unique_ptr<T>>* to) {
    to->Reset();
    for (int i = 0; i < from.Count(); ++i)
        to->SetAtGrow(i, from[i] ? std::make_unique<T>(*from[i]) : nullptr);
}

template <typename T>
T* ObjectAt(WordArray<std::unique_ptr<T>>& list, int index) {
    std::unique_ptr<T>* slot = list.Find(index);
    // Null covers both an index without a slot and a gap in the list.
    return slot ? slot->get() : nullptr;
}

}  // namespace

UltCallRecord* UltCall() {
    return &g_call;
}

void UltCallRecordReset() {
    // Assigns in place, so the pointers in g_call stay valid.
    g_storage = CallStorage();
}

UltCodeBlock* UltAddProcedure(const std::string& name, int index) {
    return AddObject(&g_ult_program.procedures, ULT_ADR_PROCEDURE, name, index);
}
UltCodeBlock* UltProcedureAt(int index) {
    return ObjectAt(g_ult_program.procedures, index);
}

UltCodeBlock* UltFindProcedure(const std::string& name) {
    UltNameEntry e = UltFindName(name);
    // A name that stands for another kind gives null; its index would address a different list.
    return e.kind == ULT_ADR_PROCEDURE ? UltProcedureAt(e.index) : nullptr;
}

LogicTable* UltAddLogicTable(const std::string& name, int index) {
    return AddObject(&g_ult_program.logic_tables, ULT_ADR_LOGTABLE, name, index);
}
LogicTable* UltLogicTableAt(int index) {
    return ObjectAt(g_ult_program.logic_tables, index);
}

StateMachineBlock* UltAddStateMachine(const std::string& name, int index) {
    return AddObject(&g_ult_program.statemachines, ULT_ADR_STATEMACHINE, name, index);
}
StateMachineBlock* UltStateMachineAt(int index) {
    return ObjectAt(g_ult_program.statemachines, index);
}

UltMenuBlock* UltAddMenu(const std::string& name, int index) {
    return AddObject(&g_ult_program.menus, ULT_ADR_MENU, name, index);
}
UltMenuBlock* UltMenuAt(int index) {
    return ObjectAt(g_ult_program.menus, index);
}

int UltAddState(StateMachineBlock* sm, const std::vector<uint32_t>& code, int number) {
    if (number < 0) number = sm->states.Count();
    if (number > kMaxIndex) return -1;
    // Copies the pending name and leaves it set, so the caller sets it anew before adding the next
    // state.
    sm->states.SetAtGrow(number, UltState{sm->pending_state, code});
    return number;
}

UltNameEntry UltRegisterHostFunction(const std::string& name, UltHostFunction function) {
    UltProgram& p = g_ult_program;
    UltNameEntry entry{ULT_ADR_HOST, p.host_functions.Add(function)};
    // emplace keeps an existing entry. Registering one function at index 0 and again at 3 leaves
    // the function mapped to 0 and puts 3 in second_entries, while the second name leads to 3.
    if (!p.host_entries.emplace(function, entry).second) p.second_entries.push_back(entry);
    p.names[name] = entry;
    return entry;
}

UltHostFunction UltHostFunctionAt(int index) {
    const UltHostFunction* f = g_ult_program.host_functions.Find(index);
    return f ? *f : nullptr;
}

UltHostFunction UltFindHostFunction(const std::string& name) {
    UltNameEntry e = UltFindName(name);
    return e.kind == ULT_ADR_HOST ? UltHostFunctionAt(e.index) : nullptr;
}

UltNameEntry UltHostEntryOf(UltHostFunction function) {
    auto it = g_ult_program.host_entries.find(function);
    return it == g_ult_program.host_entries.end() ? UltNameEntry{} : it->second;
}

// Only the output that belongs to the kind is written, and neither in compile-only mode, so
// callers go by the answer before reading one.
int UltFindForCall(unsigned kind, int index, const UltCodeBlock** block, UltHostFunction* function) {
    if (g_ult_program.load_mode == ULT_LOAD_COMPILE_ONLY) return 0;
    if (kind == ULT_ADR_PROCEDURE) {
        *block = UltProcedureAt(index);
        return *block ? 1 : 0;
    }
    *function = UltHostFunctionAt(index);
    return *function ? 2 : 0;
}

UltNameEntry UltFindName(const std::string& name) {
    auto it = g_ult_program.names.find(name);
    // Uses find, not the subscript operator, so looking up an unknown name adds nothing to the
    // map.
    return it == g_ult_program.names.end() ? UltNameEntry{} : it->second;
}

// The two must be different objects, since *to is emptied before from is read. Decoded code is
// copied along with the words and stays usable, because jump targets are indexes and not
// addresses.
void UltProgramCopy(const UltProgram& from, UltProgram* to) {
    const int load_mode = to->load_mode;
    *to = UltProgram();
    to->load_mode = load_mode;
    CopyBlocks(from.procedures, &to->procedures);
    to->host_functions = from.host_functions;
    to->names = from.names;
    to->host_entries = from.host_entries;
    to->second_entries = from.second_entries;
    CopyBlocks(from.menus, &to->menus);
    CopyBlocks(from.statemachines, &to->statemachines);
    CopyBlocks(from.logic_tables, &to->logic_tables);
}

void UltProgramClear() {
    // Saved because the fresh object assigned next starts with ULT_LOAD_RUN. That assignment also
    // frees the blocks, so pointers obtained from the lookups end here.
    int load_mode = g_ult_program.load_mode;
    g_ult_program = UltProgram();
    g_ult_program.load_mode = load_mode;
}
