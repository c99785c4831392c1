// The coding-script compiler: the compile state, the semantic actions the
// parser calls, and the two compile entries.
#include "coding/script/scriptcomp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "coding/script/compreport.h"
#include "coding/script/scriptparse.h"
#include "coding/script/scriptscan.h"
#include "coding/script/scriptsym.h"
#include "coding/script/ultexec.h"
#include "coding/script/ulthost.h"
#include "coding/script/ultinstr.h"
#include "coding/script/ultobj.h"
#include "coding/script/ultprog.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"
#include "platform/path.h"

namespace {

// Largest slot, block or jump index an instruction's second operand may carry, and the most rows a
// logic table may hold.
constexpr int kMaxIndex = 65535;
// The type of a placeholder that stands for an operand already reported: it
// fits every operator, so one fault is reported once.
constexpr int kErrorType = -1;
// Screens have no block kind in the program object; their symbols carry this
// kind, and a reference to a screen is an empty OBJECT value.
constexpr unsigned kScreenKind = 69;

// Settings and the results of the last compilation.
std::string g_startName = "ScriptInit";
std::string g_endName = "ScriptExit";
// While this is false, Binary reports the bit operators instead of checking their operand types.
bool g_bitOperations = false;
// May be empty, so CompileNamed tests it before calling it.
std::function<void(const std::string&, const std::string&)> g_errorBox;
int g_requiredMajor = 0;
int g_requiredMinor = 0;
// Indexed by the slot in the global area, not by order of declaration; DeclareGlobal grows it to
// slot + 1, so a slot that got no name reads as an empty string.
std::vector<std::string> g_globalNames;
std::string g_profileFile;
std::vector<ScriptFileStamp> g_sourceFiles;  // the script and its include files as read
long g_hostWindow = 0;
// The compiler keeps pointers to symbols of this table (procedure_, callee_) while forward
// references add more symbols, so adding one must not move the others. It is emptied before and
// after each compilation.
ScriptSymbolTable g_symbols;
// The object file of an object-mode compilation (closed in run mode).
ObjectFile g_object;
std::string g_objectFileName;
const char kInfoText[] = "TEST-Infotext";

// One value on the compile-time stack: its type and, for an OBJECT, the class
// of the object it names.
struct CompileValue {
    // The default makes a fresh CompileValue a placeholder, which is what Pop returns for an empty
    // frame and what undeclared names push.
    int type = kErrorType;
    // Compared with the objectClass of an object parameter; 0 for plain values.
    int objectClass = 0;
};

// The constructs that own a local area of their own.
enum Construct { CON_NONE, CON_STATEMACHINE, CON_MENU, CON_SCREEN };

// The operators: token, operator code, the value types they take (bit n for
// type n), whether they compare (BOOL result) and whether they are bit operators.
struct OperatorRule {
    // Either a character such as '+' or a ScriptTok value; Binary looks it up here.
    int token;
    unsigned code;
    unsigned types;
    bool comparison;
    bool bit;
};
constexpr unsigned kNumbers = (1u << ULT_INT) | (1u << ULT_REAL);
// Sets bits 0 to 31, so == and != ask no more than that both sides have the same type.
constexpr unsigned kAnyType = ~0u;
const OperatorRule kOperators[] = {
    {.token = '+', .code = OP_ADD, .types = kNumbers | (1u << ULT_STRING), .comparison = false, .bit = false},
    {.token = '-', .code = OP_SUB, .types = kNumbers, .comparison = false, .bit = false},
    {.token = '*', .code = OP_MUL, .types = kNumbers, .comparison = false, .bit = false},
    {.token = '/', .code = OP_DIV, .types = kNumbers, .comparison = false, .bit = false},
    {.token = '<', .code = OP_LT, .types = kNumbers, .comparison = true, .bit = false},
    {.token = '>', .code = OP_GT, .types = kNumbers, .comparison = true, .bit = false},
    {.token = ScriptTok::LE, .code = OP_LE, .types = kNumbers, .comparison = true, .bit = false},
    {.token = ScriptTok::GE, .code = OP_GE, .types = kNumbers, .comparison = true, .bit = false},
    {.token = ScriptTok::EQ, .code = OP_EQ, .types = kAnyType, .comparison = true, .bit = false},
    {.token = ScriptTok::NE, .code = OP_NE, .types = kAnyType, .comparison = true, .bit = false},
    {.token = ScriptTok::LAND, .code = OP_LAND, .types = 1u << ULT_BOOL, .comparison = true, .bit = false},
    {.token = ScriptTok::LOR, .code = OP_LOR, .types = 1u << ULT_BOOL, .comparison = true, .bit = false},
    {.token = ScriptTok::LXOR, .code = OP_LXOR, .types = 1u << ULT_BOOL, .comparison = true, .bit = false},
    {.token = ScriptTok::BAND, .code = OP_BAND, .types = 1u << ULT_INT, .comparison = false, .bit = true},
    {.token = ScriptTok::BOR, .code = OP_BOR, .types = 1u << ULT_INT, .comparison = false, .bit = true},
    {.token = ScriptTok::BXOR, .code = OP_BXOR, .types = 1u << ULT_INT, .comparison = false, .bit = true},
};

// The range test comes first because shifting by a negative count or by 32 and more is undefined.
// kErrorType (-1) therefore gives false, and callers that want to let a placeholder through must
// test for it before calling.
bool TypeAllowed(unsigned types, int type) {
    return type >= 0 && type < 32 && (types & (1u << type)) != 0;
}

// These two classes have a slot whose value can be pushed or stored. Other symbols go through
// EmitObjectReference and cannot be assigned to.
bool IsValueSymbol(const ScriptSymbol* s) {
    return s->symbolClass == SYM_VARIABLE || s->symbolClass == SYM_PARAMETER;
}

// An out or inout parameter inside its procedure: its slot holds a reference.
bool HoldsReference(const ScriptSymbol* s) {
    // The class must be tested as well as the passing: statemachines, menus and screens are also
    // marked SYM_BY_REFERENCE, yet have no slot that holds a reference.
    return s->symbolClass == SYM_PARAMETER && s->passing == SYM_BY_REFERENCE;
}

// Reads the regular file at the Windows-style or host path windowsPath into
// *source; *hostPath is where it was found. False when it cannot be read.
bool ReadSource(const std::string& windowsPath, std::string* hostPath, ScriptSource* source) {
    // The order matters, as the readable test and the read both use the path that PathResolve
    // wrote.
    return platform::PathResolve(windowsPath, hostPath) == platform::kPathOk &&
           platform::PathIsReadableFile(*hostPath) && ScriptSourceRead(*hostPath, source) == 0;
}

// The directory part of a host path ("." without one).
std::string DirectoryOf(const std::string& path) {
    // "/s/job.src" gives "/s" and "job.src" gives ".". For "/job.src" the result is empty, and the
    // separator Include appends then makes it the root again.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The compiler: the compile state of one compilation and the parser's actions.
class Compiler : public ScriptParseActions {
  public:
    // Keeps the pointers without owning them, so host, scanner, errors and object must outlive the
    // compiler. A null object selects run mode.
    Compiler(const ScriptCompileHost* host, ScriptScanner* scanner, ScriptCompileErrors* errors,
             std::string scriptDirectory, ObjectFile* object)
        : host_(host),
          scanner_(scanner),
          errors_(errors),
          scriptDirectory_(std::move(scriptDirectory)),
          object_(object) {}

    // Registers the host rows and declares them and the implicit procedures.
    void DeclareImplicit();
    // Error 14 for every global symbol that was never defined.
    void CheckDefined();

    void TopItemEnd() override;
    void ProgramEnd() override;
    void Include(const ScriptTokenValue& name) override;
    // Stays in force until the next type, so several declarators can share it.
    void Type(int valueType) override { declType_ = valueType; }

    void Declarator(const std::string& name) override;
    void DeclaratorInitStart(const std::string& name) override;
    void DeclaratorInit(const std::string& name) override;

    // Lasts until TopItemEnd. Meanwhile ProcedureHeadEnd turns no parameter into a local and the
    // compiler stays at global level.
    void ExternStart() override { defining_ = false; }
    void ProcedureName(const std::string& name) override;
    void Parameter(int direction, int valueType, int objectClass, const std::string& name) override;
    void ProcedureHeadEnd() override;
    void ProcedureEnd() override;

    // A return statement produces no code, only this report; the RET of a procedure comes from
    // ProcedureEnd.
    void Return() override { Report(kCompileReturn); }
    void ExpressionStatement() override;
    void Assignment(const std::string& name) override;
    void CallStart(const std::string& name) override;
    void ArgumentEnd() override;
    void CallEnd() override;
    // The marks passed between these actions are indexes of jump words in the code buffer whose
    // targets are still open, so the buffer must not be reset between a head and its end.
    int IfCondition() override;
    int Else(int ifMark) override;
    void IfEnd(int ifMark) override { PatchHere(ifMark); }
    void ElseEnd(int elseMark) override { PatchHere(elseMark); }
    int WhileStart() override { return CodeCount(); }
    int WhileCondition() override { return IfCondition(); }
    void WhileEnd(int startMark, int conditionMark) override;

    void Constant(const ScriptTokenValue& value) override;
    void PushIdentifier(const std::string& name) override;
    void Binary(int op) override;
    void Unary(int op) override;

    void LogTableName(const std::string& name) override;
    void LogTableOutput(const std::string& name) override { LogTableParameter(name, SDIR_OUT); }
    void LogTableInput(const std::string& name) override { LogTableParameter(name, SDIR_IN); }
    void LogTableHeadEnd() override;
    void LogTableRow(const ScriptTokenValue& outputs, const ScriptTokenValue& inputs) override;
    void LogTableOther(const ScriptTokenValue& outputs) override;

    void StatemachineHead(const std::string& name) override;
    void MenuHead(const std::string& name) override;
    void InitEnd() override;
    void StateStart(const std::string& name) override;
    void StateEnd() override;
    void ItemHead(const ScriptTokenValue& number, const ScriptTokenValue& text) override;
    void ItemEnd() override;
    void StatemachineEnd() override;
    void MenuEnd() override { EndConstruct(); }

    void ScreenHead(const std::string& name) override;
    void ScreenDeclarationsEnd() override;
    void LineHead(const ScriptTokenValue& first, const ScriptTokenValue& second) override;
    void ControlStart() override;
    void LineEnd() override;
    void ScreenEnd() override;

  private:
    // Object mode: writes a code section (nothing in run mode).
    void WriteSection(int type, const std::string& name, int index, const std::vector<uint32_t>& words,
                      int numPar = 0, const std::string& text1 = std::string(),
                      const std::string& text2 = std::string()) {
        if (!object_) return;
        ObjectFileSetHeader(object_, type, name, index, numPar, text1, text2, 0);
        ObjectFileWriteCode(object_, words);
    }
    // Writes the procedure block of procedure_ as a PROC section.
    void WriteProcedure();

    // Reports.
    void Report(int code) { ReportCompileError(errors_, code); }
    void ReportName(int code, const std::string& name) { ReportCompileErrorName(errors_, code, name); }
    // Error 2 for a redefined statemachine, state, screen or menu: it ends the compilation.
    void RedefinitionStops(const std::string& name) {
        ReportName(kCompileNameDefined, name);
        AbortCompilation(errors_);
    }

    // The compile-time stack.
    size_t FrameBase() const { return marks_.empty() ? 0 : marks_.back(); }
    // Number of values in the current frame, which is also the slot the next local will get.
    int FrameDepth() const { return int(stack_.size() - FrameBase()); }
    void Push(CompileValue v) { stack_.push_back(v); }
    // Never reaches below the current frame. An empty frame gives a placeholder instead of a
    // failure, so a statement that has already been reported can be parsed to its end without
    // upsetting the values of the caller's frame.
    CompileValue Pop() {
        if (stack_.size() <= FrameBase()) return CompileValue{};
        CompileValue v = stack_.back();
        stack_.pop_back();
        return v;
    }
    // Null for an empty frame. The pointer is good only until the next push, since the vector may
    // move its values.
    CompileValue* Top() { return stack_.size() > FrameBase() ? &stack_.back() : nullptr; }
    void OpenFrame() { marks_.push_back(stack_.size()); }
    // Drops what the frame still holds before removing its mark; the other way round the values
    // would be cut back to the outer frame's base.
    void CloseFrame() {
        stack_.resize(FrameBase());
        if (!marks_.empty()) marks_.pop_back();
    }
    void ClearStack() {
        stack_.clear();
        marks_.clear();
    }

    // Code.
    void EmitSlot(unsigned op, unsigned a, int b);
    void EmitObjectReference(const ScriptSymbol* s);
    void PatchHere(int mark);
    void SetConditionFlag();
    // A new constant slot holding value; -1 when the area is full.
    int AddConstant(UltValue value);
    bool HandOver(std::vector<uint32_t>* target);

    // Declarations.
    int DeclareGlobal(const std::string& name);
    ScriptSymbol* DeclareLocalSlot(const std::string& name);
    ScriptSymbol* NewProcedure(const std::string& name, bool defined);

    // Calls.
    const ScriptSymbol* CurrentParameter() const;
    void ResetArgument();
    void CheckObjectArgument(const ScriptSymbol* p, int number);
    void ForwardReference(const std::string& name, int objectClass);

    void LogTableParameter(const std::string& name, int direction);
    void BeginConstruct(Construct c);
    void EndConstruct();
    ScriptSymbol* DefineObject(const std::string& name, int symbolClass);

    const ScriptCompileHost* host_;
    ScriptScanner* scanner_;
    ScriptCompileErrors* errors_;
    std::string scriptDirectory_;
    ObjectFile* object_;  // null in run mode

    // Decides whether a declarator becomes a slot of the global area or a slot on the stack. Heads
    // of procedures, logic tables and constructs clear it and TopItemEnd sets it again.
    bool globalLevel_ = true;
    bool defining_ = true;  // false while an extern head is parsed
    int declType_ = SVT_INT;
    // Follows the depth of the run-time stack, because local slots are numbered from it. An action
    // that emits code changing that depth has to change this stack as well.
    std::vector<CompileValue> stack_;
    // Size of stack_ at each OpenFrame; the last entry is the base of the current frame.
    std::vector<size_t> marks_;
    // Gathered declaration by declaration and put at the front of the startup procedure in
    // ProgramEnd.
    std::vector<uint32_t> startupCode_;  // the global initialisers
    // Index of the first host row; subtracting it from a host symbol's index gives the row number
    // again.
    int firstHostIndex_ = 0;

    // The procedure or logic table whose head or body is compiled; null when
    // its code is not kept (a name error was reported).
    ScriptSymbol* procedure_ = nullptr;
    // True when this head created the symbol, so there is no earlier parameter list to compare
    // with.
    bool procedureNew_ = false;
    // The parameters of the head as written, kept apart from the symbol's own list until
    // ProcedureHeadEnd decides whether they become that list.
    std::vector<ScriptSymbol> headParameters_;
    int logInputs_ = 0, logOutputs_ = 0;
    LogicTable* logTable_ = nullptr;
    int logTableIndex_ = 0;

    // The call whose arguments are compiled.
    bool inArguments_ = false;
    // Null when the name is no procedure; the arguments are then still parsed, but not checked
    // against parameters.
    const ScriptSymbol* callee_ = nullptr;
    int argumentCounter_ = 0;
    std::string argumentUndeclared_;  // an undeclared name met in the argument
    // Counts names, constants and operators, so 1 means the argument is a single name or constant.
    int argumentOperands_ = 0;
    // Set by Constant so that ArgumentEnd does not report the same argument a second time.
    bool argumentReported_ = false;

    // Statemachines, menus and screens.
    Construct construct_ = CON_NONE;
    // Stays in use while forward references inside the construct add further blocks, so the
    // program's lists must not move existing blocks. Null after a refused head, and the
    // construct's code is then dropped.
    StateMachineBlock* statemachine_ = nullptr;
    UltMenuBlock* menu_ = nullptr;
    // Next free state number; forward references and state heads both draw from it.
    int nextState_ = 0;
    // -1 after a refused state head, which makes StateEnd store nothing.
    int currentState_ = -1;
    int screenCount_ = 0;
    // The object-mode sections of the construct being compiled: its name and
    // index, the pending ITEM or LINE texts, and how far a screen has got.
    std::string constructName_;
    int constructIndex_ = 0;
    int itemNumber_ = 0;
    std::string text1_, text2_;
    // Whether the current screen already has its CYCLECODE section; LineHead writes it at the
    // first line, ScreenEnd if no line came.
    bool cycleWritten_ = false;
    bool controlStarted_ = false;
};

// ---- Code ----

void Compiler::EmitSlot(unsigned op, unsigned a, int b) {
    // An index out of range is reported and replaced by 0, so the instruction is still emitted and
    // the marks stay valid. The -1 that AddConstant returns for a full area is reported here too,
    // which is why callers pass it on untested.
    if (b < 0 || b > kMaxIndex) {
        Report(kCompileInternal);
        b = 0;
    }
    EmitAB(op, a, unsigned(b));
}

// A reference to a procedure, logic table, statemachine, state, menu or screen.
void Compiler::EmitObjectReference(const ScriptSymbol* s) {
    // Both branches push exactly one value, so callers can push one CompileValue whatever the kind
    // of object.
    if (s->kind == kScreenKind)
        EmitA(ALLOC, ULT_TC_OBJECT);
    else
        EmitSlot(PUSHREF, s->kind, s->index);
}

// Patches the jump at mark to the next instruction (marks of failed heads are -1).
void Compiler::PatchHere(int mark) {
    if (mark < 0) return;
    // The target may lie one past the last word. In a block of exactly 65536 words a jump to the
    // end would need target 65536, which HandOver's length test lets pass, so it is caught here.
    if (CodeCount() > kMaxIndex) Report(kCompileInternal);
    PatchB(mark, unsigned(CodeCount()));
}

// Appends the code buffer to target (when given) and empties it. False when
// the block is longer than a jump target can reach.
bool Compiler::HandOver(std::vector<uint32_t>* target) {
    // A block of 65536 words still fits, as its last word has index 65535. Jump targets count from
    // the start of the buffer and are not shifted when words are appended, so code with jumps may
    // go only into an empty target. Global initialisers can be strung together because expressions
    // emit no jumps.
    bool fits = CodeCount() <= kMaxIndex + 1;
    if (!fits) Report(kCompileInternal);
    if (target && fits) target->insert(target->end(), CodeWords().begin(), CodeWords().end());
    ResetCode();
    return fits;
}

// ---- Top level ----

void Compiler::DeclareImplicit() {
    firstHostIndex_ = UltRegisterHostRows();
    const UltHostRow* rows = UltHostRows();
    // The table ends at the first row without a function.
    for (int i = 0; rows[i].function; ++i) {
        if (SymbolFindGlobal(&g_symbols, rows[i].name)) continue;  // the first row of a name counts
        ScriptSymbol s;
        s.name = rows[i].name;
        s.symbolClass = SYM_PROCEDURE;
        s.type = SVT_OBJECT;
        s.kind = ULT_ADR_HOST;
        // A skipped duplicate still uses up its number. With a first index of 10, row 3 gets 13
        // whatever was skipped before it, and CallStart finds the row again as 13 - 10 = 3.
        s.index = firstHostIndex_ + i;
        SymbolAddGlobal(&g_symbols, std::move(s));
    }
    // Both entries count as defined from the start, so a script that defines a procedure of the
    // same name gets the redefinition error.
    NewProcedure(kUltStartupEntry, true);
    NewProcedure(kUltShutdownEntry, true);
    // Declared but not defined: ProgramEnd can call them by index, and CheckDefined reports them
    // if the script brings no body. A name that is already known, such as a host function, is
    // taken as it is.
    for (const std::string* name : {&g_startName, &g_endName})
        if (!SymbolFindGlobal(&g_symbols, *name)) NewProcedure(*name, false);
}

// Has to wait for the end of the parse, as a forward reference or an extern may be met by a
// definition anywhere later in the source.
void Compiler::CheckDefined() {
    for (const ScriptSymbol& s : g_symbols.globals)
        if (!s.defined) ReportName(kCompileNeverDefined, s.name);
}

void Compiler::TopItemEnd() {
    // The rows are complete only at the end of the item, so the table is written here and not with
    // its procedure in LogTableHeadEnd. It must happen before logTable_ is cleared below.
    if (object_ && logTable_) {
        ObjectFileSetHeader(object_, OBJ_LOGTABLE, logTable_->name, logTableIndex_, 0, "", "", 0);
        ObjectFileWriteRows(object_, *logTable_);
    }
    // The whole item state is reset, not just what the item changed, because an item that broke
    // off with a syntax error may have left frames, code or an open call behind.
    globalLevel_ = true;
    defining_ = true;
    inArguments_ = false;
    callee_ = nullptr;
    procedure_ = nullptr;
    logTable_ = nullptr;
    construct_ = CON_NONE;
    statemachine_ = nullptr;
    menu_ = nullptr;
    ClearStack();
    ResetCode();
    SymbolClearLocals(&g_symbols);
}

void Compiler::ProgramEnd() {
    const ScriptSymbol* start = SymbolFindGlobal(&g_symbols, g_startName);
    const ScriptSymbol* end = SymbolFindGlobal(&g_symbols, g_endName);
    ResetCode();
    UltCodeBlock* startup = UltFindProcedure(kUltStartupEntry);
    UltCodeBlock* shutdown = UltFindProcedure(kUltShutdownEntry);
    if (startup) {
        // The initialisers go in front of the call, so the globals have their values before the
        // start procedure runs.
        startup->words = startupCode_;
        Emit(ENTER);
        if (start) EmitSlot(CALL, start->kind, start->index);
        HandOver(&startup->words);
    }
    if (shutdown) {
        Emit(ENTER);
        if (end) EmitSlot(CALL, end->kind, end->index);
        HandOver(&shutdown->words);
    }
    // Written last because constants and globals are added up to the end of the source; before
    // this point their areas would be incomplete.
    if (!object_) return;
    for (const char* entry : {kUltStartupEntry, kUltShutdownEntry})
        if (const ScriptSymbol* s = SymbolFindGlobal(&g_symbols, entry))
            if (const UltCodeBlock* block = UltProcedureAt(s->index))
                WriteSection(OBJ_PROC, entry, s->index, block->words);
    ObjectFileWriteGlobals(object_);
    ObjectFileWriteConstants(object_);
}

// "#include": the file continues the source in place of the directive.
void Compiler::Include(const ScriptTokenValue& name) {
    ClearStack();  // the constant's own code is no code of the program
    ResetCode();
    // Includes go one level deep: an include file cannot include another.
    if (scanner_->InInclude()) return Report(kCompileNestedInclude);
    if (name.kind != LIT_STRING || !name.text) return Report(kCompileMismatch);
    const std::string& file = *name.text;
    // An empty name is passed over without a report.
    if (file.empty()) return;
    // A name from a data file stays in its directory.
    if (!platform::PathStaysInside(file)) return ReportName(kCompileCannotOpen, file);
    // The host's include directory wins; without one, files are looked for beside the script.
    std::string directory = host_->includeDirectory.empty() ? scriptDirectory_ : host_->includeDirectory;
    const std::string lookup = directory + "\\" + file;
    std::string path;
    ScriptSource source;
    if (!ReadSource(lookup, &path, &source)) return ReportName(kCompileCannotOpen, file);
    // Keeps the path as it was looked up, before it was resolved to a host path.
    source.stamp.lookup = lookup;
    // Copied before source is moved into the scanner below.
    g_sourceFiles.push_back(source.stamp);
    if (scanner_->BeginInclude(std::move(source), file) != 0) Report(kCompileNestedInclude);
}

// ---- Declarations ----

int Compiler::DeclareGlobal(const std::string& name) {
    // Tested before a slot is taken, so a refused name leaves no unused slot in the global area.
    if (SymbolFindGlobal(&g_symbols, name)) {
        ReportName(kCompileNameDefined, name);
        return -1;
    }
    // The slot starts with a default value of the declared type. An initialiser does not change
    // that here; it becomes code that runs at startup.
    int slot =
        UltAreaPushMove(&g_ult_values.areas[ULT_AREA_GLOBAL], UltMakeOfTypeCode(UltTypeCodeOf(declType_)));
    if (slot < 0) {
        Report(kCompileInternal);
        return -1;
    }
    ScriptSymbol s;
    s.name = name;
    s.type = declType_;
    s.kind = GLOBAL;
    s.index = slot;
    SymbolAddGlobal(&g_symbols, std::move(s));
    g_globalNames.resize(size_t(slot) + 1);
    g_globalNames[size_t(slot)] = name;
    return slot;
}

// Names the top of the stack as the local name (the slot of its value).
ScriptSymbol* Compiler::DeclareLocalSlot(const std::string& name) {
    // The caller must already have pushed the value. When the name is refused, the value stays on
    // both stacks without a name, so later slots still count correctly.
    if (SymbolFindLocal(&g_symbols, name)) {
        ReportName(kCompileNameDefined, name);
        return nullptr;
    }
    ScriptSymbol s;
    s.name = name;
    s.type = declType_;
    s.kind = LOCAL;
    // Parameters take the first slots. In a procedure with two parameters the first local makes
    // the depth 3 and gets slot 2.
    s.index = FrameDepth() - 1;
    if (s.index > kMaxIndex) Report(kCompileInternal);
    return SymbolAddLocal(&g_symbols, std::move(s));
}

void Compiler::Declarator(const std::string& name) {
    if (globalLevel_) {
        DeclareGlobal(name);
        return;
    }
    // Tested before the ALLOC, so a refused name adds no value to either stack.
    if (SymbolFindLocal(&g_symbols, name)) return ReportName(kCompileNameDefined, name);
    EmitA(ALLOC, UltTypeCodeOf(declType_));
    Push(CompileValue{declType_, 0});
    DeclareLocalSlot(name);
}

void Compiler::DeclaratorInitStart(const std::string&) {
    // A global initialiser is compiled into a buffer of its own. A local one continues the code of
    // its procedure, which must not be lost.
    if (globalLevel_) ResetCode();
}

void Compiler::DeclaratorInit(const std::string& name) {
    CompileValue* value = Top();
    // Types must match exactly, without conversion: an INT constant as the initialiser of a REAL
    // is reported.
    if (value && value->type != declType_ && value->type != kErrorType) Report(kCompileInitialiserType);
    if (!globalLevel_) {
        // The value the expression leaves becomes the local's slot.
        if (!value) Push(CompileValue{});
        // After a mismatch the declared type counts, so later uses of the local are not reported
        // again.
        Top()->type = declType_;
        DeclareLocalSlot(name);
        return;
    }
    Pop();
    // The name is declared only after its initialiser was compiled, so an initialiser cannot use
    // the global it belongs to.
    int slot = DeclareGlobal(name);
    if (slot >= 0) {
        // The POP removes the value after it was stored, so a row of initialisers does not pile up
        // values on the stack.
        EmitSlot(STORE, GLOBAL, slot);
        EmitB(POP, 1);
        HandOver(&startupCode_);
    }
    // Drops the initialiser's code when the name was refused and nothing was handed over.
    ResetCode();
}

// ---- Procedures ----

ScriptSymbol* Compiler::NewProcedure(const std::string& name, bool defined) {
    // The block is added before the symbol, because the symbol's index is the position of the
    // block just appended.
    UltCodeBlock* block = UltAddProcedure(name);
    ScriptSymbol s;
    s.name = name;
    s.symbolClass = SYM_PROCEDURE;
    s.type = SVT_OBJECT;
    s.kind = ULT_ADR_PROCEDURE;
    s.index = g_ult_program.procedures.Count() - 1;
    s.defined = defined;
    if (!block) Report(kCompileInternal);
    return SymbolAddGlobal(&g_symbols, std::move(s));
}

// Four cases: a host function accepts an extern but no body; a procedure declared earlier and not
// yet defined accepts its body; any other known name is a redefinition; an unknown name becomes a
// new procedure. In the refused cases procedure_ stays null, and the body is still checked but its
// code is dropped.
void Compiler::ProcedureName(const std::string& name) {
    ClearStack();
    // The procedure's own frame makes parameters and locals count from slot 0.
    OpenFrame();
    ResetCode();
    headParameters_.clear();
    procedure_ = nullptr;
    procedureNew_ = false;
    bool isExtern = !defining_;
    ScriptSymbol* s = SymbolFindGlobal(&g_symbols, name);
    if (s && s->symbolClass == SYM_PROCEDURE && s->kind == ULT_ADR_HOST) {
        // An extern gives a host function its parameter list; a body is refused.
        if (isExtern)
            procedure_ = s;
        else
            ReportName(kCompileHostName, name);
    } else if (s) {
        if (s->symbolClass != SYM_PROCEDURE || s->defined || isExtern)
            ReportName(kCompileNameDefined, name);
        else
            procedure_ = s;  // a forward declaration met by its definition
    } else {
        procedure_ = NewProcedure(name, !isExtern);
        procedureNew_ = true;
    }
    // Set at the head and not at the end of the body, so a second definition is refused as soon as
    // its name is read.
    if (procedure_ && !isExtern) procedure_->defined = true;
}

void Compiler::Parameter(int direction, int valueType, int objectClass, const std::string& name) {
    ScriptSymbol p;
    p.name = name;
    p.symbolClass = SYM_PARAMETER;
    p.type = valueType;
    p.direction = direction;
    // "in" passes a value; the other directions pass a reference, so the procedure can write to
    // the caller's variable.
    p.passing = direction == SDIR_IN ? SYM_BY_VALUE : SYM_BY_REFERENCE;
    p.objectClass = objectClass;
    p.kind = LOCAL;
    // The position in the head is the slot in the procedure's frame.
    p.index = int(headParameters_.size());
    bool twice = std::any_of(headParameters_.begin(), headParameters_.end(),
                             [&](const ScriptSymbol& q) { return q.name == name; });
    if (twice) ReportName(kCompileDuplicateParameter, name);
    // Compared with the earlier declaration by name, not by position. A name missing from that
    // declaration is reported for a definition but not for an extern. A start procedure known only
    // from DeclareImplicit has an empty list, so parameters in its definition are reported.
    if (procedure_ && !procedureNew_ && !twice) {
        const std::vector<ScriptSymbol>& list = procedure_->parameters;
        auto known =
            std::find_if(list.begin(), list.end(), [&](const ScriptSymbol& q) { return q.name == name; });
        if (known != list.end()) {
            if (known->type != valueType || known->direction != direction ||
                known->objectClass != objectClass)
                ReportName(kCompileMismatch, name);
        } else if (defining_) {
            ReportName(kCompileParameterNotAllowed, name);
        }
    }
    // A duplicate still takes its place, so the parameters after it keep the slots that match
    // their position.
    headParameters_.push_back(std::move(p));
    Push(CompileValue{valueType, objectClass});
}

void Compiler::ProcedureHeadEnd() {
    // The first list given for a procedure stays; a later head is only compared with it.
    if (procedure_ && !procedure_->hasParameterList) {
        procedure_->parameters = headParameters_;
        procedure_->hasParameterList = true;
    }
    // An extern ends here: it has no body, so its parameters do not become locals.
    if (!defining_) return;
    globalLevel_ = false;
    for (const ScriptSymbol& p : headParameters_)
        if (!SymbolFindLocal(&g_symbols, p.name)) SymbolAddLocal(&g_symbols, p);
}

void Compiler::ProcedureEnd() {
    Emit(RET);
    UltCodeBlock* block =
        procedure_ && procedure_->kind == ULT_ADR_PROCEDURE ? UltProcedureAt(procedure_->index) : nullptr;
    // HandOver appends, and the jump targets hold only if the code starts at word 0.
    if (block) block->words.clear();
    HandOver(block ? &block->words : nullptr);
    WriteProcedure();
    SymbolClearLocals(&g_symbols);
    ClearStack();
}

void Compiler::WriteProcedure() {
    if (!procedure_ || procedure_->kind != ULT_ADR_PROCEDURE) return;
    if (const UltCodeBlock* block = UltProcedureAt(procedure_->index))
        WriteSection(OBJ_PROC, procedure_->name, procedure_->index, block->words);
}

// ---- Statements ----

void Compiler::ExpressionStatement() {
    // The value is not used: dropping it keeps a loop's stack from growing.
    EmitB(POP, 1);
    // Keeps the compile-time depth in step with the POP, so the next local gets the right slot.
    Pop();
}

void Compiler::Assignment(const std::string& name) {
    CompileValue value = Pop();
    ScriptSymbol* s = SymbolFind(&g_symbols, name);
    if (!s) {
        ReportName(kCompileUndefined, name);
    } else if (!IsValueSymbol(s) || (value.type != s->type && value.type != kErrorType)) {
        Report(kCompileOperandType);
    } else {
        // An out or inout parameter holds a reference, so the value is stored through it and
        // reaches the caller's variable instead of overwriting the reference.
        EmitSlot(HoldsReference(s) ? STOREIND : STORE, s->kind, s->index);
    }
    // Emitted after an error as well, since the code that pushed the value is already in the
    // buffer.
    EmitB(POP, 1);
}

void Compiler::CallStart(const std::string& name) {
    ScriptSymbol* s = SymbolFind(&g_symbols, name);
    callee_ = s && s->symbolClass == SYM_PROCEDURE ? s : nullptr;
    if (!callee_) ReportName(kCompileUnknownProcedure, name);
    // Calling a host function raises the required version; just declaring one with extern does
    // not.
    if (callee_ && callee_->kind == ULT_ADR_HOST) {
        const UltHostRow& row = UltHostRows()[callee_->index - firstHostIndex_];
        g_requiredMajor = std::max(g_requiredMajor, row.major);
        g_requiredMinor = std::max(g_requiredMinor, row.minor);
    }
    // The state of a call is a single set of fields and not a stack: CallEnd clears it and does
    // not bring back an outer call.
    inArguments_ = true;
    argumentCounter_ = 0;
    ResetArgument();
    // ENTER opens the callee's frame at run time as OpenFrame does here, so the arguments land in
    // slots 0 and up, where the callee expects its parameters.
    Emit(ENTER);
    OpenFrame();
}

// Null outside an argument list, for an unknown callee and for arguments beyond the last
// parameter; callers then treat the operand as a plain value.
const ScriptSymbol* Compiler::CurrentParameter() const {
    if (!inArguments_ || !callee_ || argumentCounter_ >= int(callee_->parameters.size())) return nullptr;
    return &callee_->parameters[size_t(argumentCounter_)];
}

void Compiler::ResetArgument() {
    argumentUndeclared_.clear();
    argumentOperands_ = 0;
    argumentReported_ = false;
}

// The order of the cases keeps it to one report per argument: an unknown callee first, then
// surplus arguments, object parameters, undeclared names and last the type.
void Compiler::ArgumentEnd() {
    const ScriptSymbol* p = CurrentParameter();
    // Reports count from 1: argument counter 0 is "Nr. 1".
    std::string number = std::to_string(argumentCounter_ + 1);
    CompileValue* value = Top();
    if (!callee_) {
        // An unknown procedure was reported; only undeclared names are.
        if (!argumentUndeclared_.empty()) ReportName(kCompileUndefined, argumentUndeclared_);
    } else if (!p) {
        if (!argumentReported_) Report(kCompileMismatch);  // more arguments than parameters
    } else if (p->type == SVT_OBJECT) {
        CheckObjectArgument(p, argumentCounter_ + 1);
    } else if (!argumentUndeclared_.empty()) {
        ReportName(kCompileUndefined, "Param.Nr. " + number);
    } else if (value && value->type != p->type && value->type != kErrorType && !argumentReported_) {
        ReportName(kCompileMismatch, "Nr. " + number);
    }
    // Advances after a faulty argument too, so the next one is checked against its own parameter.
    ++argumentCounter_;
    ResetArgument();
}

// An argument for an object parameter: a name not declared yet is a forward
// reference to an object of the parameter's class; a declared one must be one.
void Compiler::CheckObjectArgument(const ScriptSymbol* p, int number) {
    if (!argumentUndeclared_.empty()) {
        // The name must be the whole argument. "x" alone counts 1 operand and becomes a forward
        // reference; "x + 1" counts 3 (name, constant, operator) and is reported as undefined.
        if (argumentOperands_ == 1)
            ForwardReference(argumentUndeclared_, p->objectClass);
        else
            ReportName(kCompileUndefined, argumentUndeclared_);
        return;
    }
    const CompileValue* value = Top();
    if (value && value->type != kErrorType &&
        (value->type != SVT_OBJECT || value->objectClass != p->objectClass))
        ReportName(kCompileMismatch, "Nr. " + std::to_string(number));
}

void Compiler::ForwardReference(const std::string& name, int objectClass) {
    ScriptSymbol s;
    s.name = name;
    // Object class codes serve as symbol classes here: DefineObject and StateStart compare this
    // field with the SYM_ values, so the two sets of codes must agree.
    s.symbolClass = objectClass;
    s.type = SVT_OBJECT;
    s.passing = SYM_BY_REFERENCE;
    s.defined = false;
    ScriptSymbol* added = nullptr;
    switch (objectClass) {
        case SOC_STATE:
            // States belong to one statemachine and are kept as locals, so outside of one there is
            // nothing a state name could refer to.
            if (construct_ != CON_STATEMACHINE) return ReportName(kCompileUndefined, name);
            s.kind = ULT_ADR_STATE;
            s.index = nextState_++;
            added = SymbolAddLocal(&g_symbols, std::move(s));
            break;
        case SOC_STATEMACHINE:
            // The block is created empty right away to fix its index. DefineObject later completes
            // the same symbol, so references emitted before the definition stay correct.
            UltAddStateMachine(name);
            s.kind = ULT_ADR_STATEMACHINE;
            s.index = g_ult_program.statemachines.Count() - 1;
            added = SymbolAddGlobal(&g_symbols, std::move(s));
            break;
        case SOC_MENU:
            UltAddMenu(name);
            s.kind = ULT_ADR_MENU;
            s.index = g_ult_program.menus.Count() - 1;
            added = SymbolAddGlobal(&g_symbols, std::move(s));
            break;
        default:
            s.kind = kScreenKind;
            s.index = screenCount_++;
            added = SymbolAddGlobal(&g_symbols, std::move(s));
            break;
    }
    // PushIdentifier emitted nothing for the undeclared name. As the name is the argument's only
    // operand, the reference can be added now and still stands in the right place.
    EmitObjectReference(added);
    // Replaces the placeholder that PushIdentifier pushed; pushing a second value would shift the
    // frame.
    if (CompileValue* value = Top()) *value = CompileValue{SVT_OBJECT, objectClass};
}

void Compiler::CallEnd() {
    // Checks only for too few arguments; ArgumentEnd has reported any surplus one by one.
    if (callee_ && argumentCounter_ < int(callee_->parameters.size()))
        ReportName(kCompileTooFewArguments, callee_->name);
    if (callee_) EmitSlot(CALL, callee_->kind, callee_->index);
    CloseFrame();
    inArguments_ = false;
    callee_ = nullptr;
}

int Compiler::IfCondition() {
    SetConditionFlag();
    // The value can go before the jump, since JMPF reads the flag and not the stack.
    EmitB(POP, 1);
    Pop();
    // The target 0 is provisional; the returned mark lets IfEnd, Else or WhileEnd fill it in.
    return EmitB(JMPF, 0);
}

// JMPF tests the flag that only comparisons and logical operators set. A
// condition that ends in none of them (a variable, "!", arithmetic) is compared
// with zero, so that the jump follows its own value and not the flag of some
// earlier comparison.
void Compiler::SetConditionFlag() {
    const std::vector<uint32_t>& code = CodeWords();
    // Looks at the last word emitted. The test needs the codes of the comparisons and logical
    // operators to lie without gaps from OP_LT to OP_LXOR, with OP_NOT and the arithmetic
    // operators outside that range.
    if (!code.empty() && UltWordOpcode(code.back()) == OP && UltWordA(code.back()) >= OP_LT &&
        UltWordA(code.back()) <= OP_LXOR)
        return;
    const CompileValue* condition = Top();
    int type = condition ? condition->type : kErrorType;
    if (type != ULT_BOOL && type != ULT_INT && type != ULT_REAL) return;
    // For an INT x, "if (x)" becomes PUSH x, PUSH 0, OP_NE, POP, JMPF. The zero has the
    // condition's own type because operands must match. The constant and the comparison together
    // leave one value, so the compile-time stack needs no change.
    EmitSlot(PUSH, CONST, AddConstant(type == ULT_REAL ? UltMakeReal(0) : UltMakeValue(type, 0)));
    EmitA(OP, OP_NE);
}

// Every use of a literal takes a new slot; equal constants are not shared.
int Compiler::AddConstant(UltValue value) {
    return UltAreaPushMove(&g_ult_values.areas[ULT_AREA_CONST], std::move(value));
}

int Compiler::Else(int ifMark) {
    // The JMP must be emitted before the patch, so that a false condition lands behind it. With
    // JMPF at 4 and the first branch at 5 to 7, the JMP is word 8 and JMPF gets target 9; if the
    // else branch fills 9 and 10, ElseEnd gives the JMP target 11.
    int jump = EmitB(JMP, 0);
    PatchHere(ifMark);
    return jump;
}

void Compiler::WhileEnd(int startMark, int conditionMark) {
    // Jumps back to the first word of the condition, so it is evaluated again on each pass. With a
    // start at 3, JMPF at 6 and the body at 7 and 8, word 9 is the jump to 3 and JMPF gets target
    // 10.
    EmitB(JMP, unsigned(startMark));
    PatchHere(conditionMark);
}

// ---- Expressions ----

void Compiler::Constant(const ScriptTokenValue& value) {
    ++argumentOperands_;
    const ScriptSymbol* p = CurrentParameter();
    // A literal has no variable to write back to, so it cannot stand for an out or inout
    // parameter.
    if (p && p->passing == SYM_BY_REFERENCE && !argumentReported_) {
        ReportName(kCompileMismatch, "Nr. " + std::to_string(argumentCounter_ + 1));
        argumentReported_ = true;
    }
    int type = UltTypeOfLiteralKind(value.kind);
    UltValue v;
    switch (value.kind) {
        case LIT_STRING:
            v = UltMakeText(value.text ? *value.text : std::string());
            break;
        case LIT_REAL:
            v = UltMakeReal(value.real);
            break;
        // The remaining kinds carry their value in word; the type follows from the literal's kind.
        default:
            v = UltMakeValue(type, value.word);
            break;
    }
    EmitSlot(PUSH, CONST, AddConstant(std::move(v)));
    Push(CompileValue{type, 0});
}

void Compiler::PushIdentifier(const std::string& name) {
    ++argumentOperands_;
    ScriptSymbol* s = SymbolFind(&g_symbols, name);
    if (!s) {
        // In an argument it may be a forward reference: the argument check decides.
        if (inArguments_ && argumentUndeclared_.empty())
            argumentUndeclared_ = name;
        else
            ReportName(kCompileUndefined, name);
        // No code goes with this placeholder. ForwardReference supplies it, or the name is
        // reported and the compilation has failed anyway.
        Push(CompileValue{});
        return;
    }
    // Handled before the choice of PUSH variants below, because objects have no slot to read or to
    // take the address of.
    if (!IsValueSymbol(s)) {
        EmitObjectReference(s);
        Push(CompileValue{SVT_OBJECT, s->symbolClass});
        return;
    }
    // An out or inout parameter of the callee gets the variable's address (or
    // the reference the variable holds); everything else gets the value.
    const ScriptSymbol* p = CurrentParameter();
    unsigned op;
    if (p && p->passing == SYM_BY_REFERENCE)
        op = HoldsReference(s) ? PUSH : PUSHREF;
    else
        op = HoldsReference(s) ? PUSHIND : PUSH;
    EmitSlot(op, s->kind, s->index);
    Push(CompileValue{s->type, s->objectClass});
}

void Compiler::Binary(int op) {
    ++argumentOperands_;
    // The right operand was pushed last and so comes off first.
    CompileValue right = Pop(), left = Pop();
    const OperatorRule* rule = nullptr;
    for (const OperatorRule& r : kOperators)
        if (r.token == op) rule = &r;
    if (!rule) return Push(CompileValue{});
    bool known = left.type != kErrorType && right.type != kErrorType;
    // With bit operations switched off there is this one report and no type report on top of it.
    if (rule->bit && !g_bitOperations)
        Report(kCompileBitOperations);
    else if (known && (left.type != right.type || !TypeAllowed(rule->types, left.type)))
        Report(kCompileOperandType);
    // Emitted after a report as well, so the code keeps turning two values into one as the
    // compile-time stack does.
    EmitA(OP, rule->code);
    // If one side is a placeholder, the other side's type is used; if both are, the result is a
    // placeholder again. After a reported INT + REAL the result counts as INT.
    int type = rule->comparison ? SVT_BOOL : (left.type != kErrorType ? left.type : right.type);
    Push(CompileValue{type, 0});
}

void Compiler::Unary(int op) {
    ++argumentOperands_;
    CompileValue value = Pop();
    // Any operator but '-' is treated as the logical not.
    bool negate = op == '-';
    unsigned types = negate ? kNumbers : 1u << ULT_BOOL;
    if (value.type != kErrorType && !TypeAllowed(types, value.type)) Report(kCompileOperandType);
    EmitA(OP, negate ? OP_NEG : OP_NOT);
    // Both operators keep the type of their operand, so the same value goes back.
    Push(value);
}

// ---- Logic tables ----

void Compiler::LogTableName(const std::string& name) {
    ClearStack();
    OpenFrame();
    ResetCode();
    headParameters_.clear();
    logInputs_ = logOutputs_ = 0;
    logTable_ = nullptr;
    procedure_ = nullptr;
    procedureNew_ = false;
    // Set before the name checks, so the parameters of a refused table are still handled as local
    // names.
    globalLevel_ = false;
    ScriptSymbol* s = SymbolFindGlobal(&g_symbols, name);
    if (s && s->symbolClass == SYM_PROCEDURE && s->kind == ULT_ADR_HOST)
        return ReportName(kCompileHostName, name);
    if (s && (s->symbolClass != SYM_PROCEDURE || s->defined)) return ReportName(kCompileNameDefined, name);
    procedureNew_ = !s;
    // A logic table is called like any procedure, so it gets a procedure symbol and may complete
    // an extern of the same name.
    procedure_ = s ? s : NewProcedure(name, true);
    procedure_->defined = true;
    logTable_ = UltAddLogicTable(" LT_" + name);
    logTableIndex_ = g_ult_program.logic_tables.Count() - 1;
}

void Compiler::LogTableParameter(const std::string& name, int direction) {
    int& count = direction == SDIR_OUT ? logOutputs_ : logInputs_;
    // Tests for exactly 17, so a list of 20 names is reported once. Inputs and outputs count
    // separately, with 16 allowed for each.
    if (++count == 17) Report(kCompileTooManyNames);
    Parameter(direction, SVT_BOOL, 0, name);
}

void Compiler::LogTableHeadEnd() {
    ProcedureHeadEnd();
    if (!procedure_ || !logTable_) return;
    // The procedure consists of four words: both counts, EVALTABLE and RET. EVALTABLE names the
    // table by index, so this code can be finished before the first row has been read.
    EmitAB(PUSHI, ULT_TC_INT, unsigned(logInputs_));
    EmitAB(PUSHI, ULT_TC_INT, unsigned(logOutputs_));
    EmitSlot(EVALTABLE, ULT_ADR_LOGTABLE, g_ult_program.logic_tables.Count() - 1);
    Emit(RET);
    UltCodeBlock* block = UltProcedureAt(procedure_->index);
    if (block) block->words.clear();
    HandOver(block ? &block->words : nullptr);
    WriteProcedure();
}

void Compiler::LogTableRow(const ScriptTokenValue& outputs, const ScriptTokenValue& inputs) {
    // The types are checked even when the table was refused, so faulty rows are still reported;
    // only the storing is skipped.
    if (outputs.kind != LIT_BIN || (inputs.kind != LIT_BIN && inputs.kind != LIT_MASK))
        return Report(kCompileRowConstants);
    if (!logTable_) return;
    // Rows 1 to 65535 are stored, and each further one is reported.
    if (logTable_->rows.Count() >= kMaxIndex) return Report(kCompileRowNotStored);
    // A plain binary constant compares all 32 bits; a masked one brings its own mask.
    uint32_t mask = inputs.kind == LIT_MASK ? inputs.mask : 0xFFFFFFFFu;
    logTable_->rows.Add(UltLogicRow{inputs.word, mask, outputs.word});
}

void Compiler::LogTableOther(const ScriptTokenValue& outputs) {
    if (outputs.kind != LIT_BIN) return Report(kCompileRowConstants);
    if (!logTable_) return;
    if (logTable_->rows.Count() >= kMaxIndex) return Report(kCompileRowNotStored);
    // A mask of 0 leaves no input bit to compare, so this row does not depend on the inputs.
    logTable_->rows.Add(UltLogicRow{0, 0, outputs.word});
}

// ---- Statemachines, menus, screens ----

void Compiler::BeginConstruct(Construct c) {
    ClearStack();
    ResetCode();
    construct_ = c;
    // Makes declarations inside the construct locals and not globals.
    globalLevel_ = false;
    statemachine_ = nullptr;
    menu_ = nullptr;
    constructName_.clear();
    constructIndex_ = 0;
    cycleWritten_ = false;
    controlStarted_ = false;
}

void Compiler::EndConstruct() {
    ResetCode();
    // States are locals of their statemachine, so the next one can use the same state names.
    SymbolClearLocals(&g_symbols);
    ClearStack();
    construct_ = CON_NONE;
    statemachine_ = nullptr;
    menu_ = nullptr;
}

// Declares (or completes, after a forward reference) the global object name
// of symbolClass. Null after a redefinition, which stops the compilation.
ScriptSymbol* Compiler::DefineObject(const std::string& name, int symbolClass) {
    ScriptSymbol* s = SymbolFindGlobal(&g_symbols, name);
    if (s) {
        // A forward reference made for another class counts as a redefinition too, since code
        // already emitted refers to an object of that class.
        if (s->symbolClass != symbolClass || s->defined) {
            RedefinitionStops(name);
            return nullptr;
        }
        // Completes the symbol of a forward reference: its block and index stay, so no second
        // block is added.
        s->defined = true;
        constructName_ = name;
        constructIndex_ = s->index;
        return s;
    }
    constructName_ = name;
    ScriptSymbol n;
    n.name = name;
    n.symbolClass = symbolClass;
    n.type = SVT_OBJECT;
    n.passing = SYM_BY_REFERENCE;
    if (symbolClass == SYM_STATEMACHINE) {
        UltAddStateMachine(name);
        n.kind = ULT_ADR_STATEMACHINE;
        n.index = g_ult_program.statemachines.Count() - 1;
    } else if (symbolClass == SYM_MENU) {
        UltAddMenu(name);
        n.kind = ULT_ADR_MENU;
        n.index = g_ult_program.menus.Count() - 1;
    } else {
        // Draws from the same counter as ForwardReference, so screen numbers stay distinct.
        n.kind = kScreenKind;
        n.index = screenCount_++;
    }
    constructIndex_ = n.index;
    return SymbolAddGlobal(&g_symbols, std::move(n));
}

void Compiler::StatemachineHead(const std::string& name) {
    BeginConstruct(CON_STATEMACHINE);
    // State numbers start at 0 in each statemachine.
    nextState_ = 0;
    Emit(ENTER);
    OpenFrame();
    if (ScriptSymbol* s = DefineObject(name, SYM_STATEMACHINE)) statemachine_ = UltStateMachineAt(s->index);
}

void Compiler::MenuHead(const std::string& name) {
    BeginConstruct(CON_MENU);
    OpenFrame();
    if (ScriptSymbol* s = DefineObject(name, SYM_MENU)) menu_ = UltMenuAt(s->index);
}

void Compiler::ScreenHead(const std::string& name) {
    BeginConstruct(CON_SCREEN);
    OpenFrame();
    // Only the symbol and the section name are needed; a screen has no block in the program to
    // fill.
    DefineObject(name, SYM_SCREEN);
}

void Compiler::InitEnd() {
    if (construct_ == CON_STATEMACHINE && statemachine_) {
        HandOver(&statemachine_->init_code);
        // Written from the stored block, since HandOver has just emptied the buffer.
        WriteSection(OBJ_STATEMACHINE, constructName_, constructIndex_, statemachine_->init_code);
    } else if (construct_ == CON_MENU && menu_) {
        HandOver(&menu_->code);
        WriteSection(OBJ_MENU, constructName_, constructIndex_, menu_->code);
    } else {
        // The head was refused, so its code belongs to no block.
        ResetCode();
    }
}

void Compiler::StateStart(const std::string& name) {
    ResetCode();
    currentState_ = -1;
    ScriptSymbol* s = SymbolFindLocal(&g_symbols, name);
    if (s) {
        if (s->symbolClass != SYM_STATE || s->defined) return RedefinitionStops(name);
        // A state mentioned before its head keeps the number it got then. If the init code names
        // B, B is 0; the head of A then takes 1, and the head of B finds 0 again. Numbers thus
        // follow first mention, not the order of the definitions.
        s->defined = true;
        currentState_ = s->index;
    } else {
        ScriptSymbol n;
        n.name = name;
        n.symbolClass = SYM_STATE;
        n.type = SVT_OBJECT;
        n.kind = ULT_ADR_STATE;
        n.index = currentState_ = nextState_++;
        SymbolAddLocal(&g_symbols, std::move(n));
    }
    if (statemachine_) statemachine_->pending_state = name;
}

void Compiler::StateEnd() {
    std::vector<uint32_t> code;
    // HandOver stands first so that the buffer is emptied even when the statemachine or the state
    // was refused.
    if (!HandOver(&code) || !statemachine_ || currentState_ < 0) return;
    WriteSection(OBJ_STATE, statemachine_->pending_state, currentState_, code);
    if (UltAddState(statemachine_, code, currentState_) < 0) Report(kCompileInternal);
}

void Compiler::StatemachineEnd() {
    // Must run before EndConstruct, which clears the locals that hold the states.
    for (const ScriptSymbol& s : g_symbols.locals)
        if (s.symbolClass == SYM_STATE && !s.defined) ReportName(kCompileStateNeverDefined, s.name);
    EndConstruct();
}

void Compiler::ItemHead(const ScriptTokenValue& number, const ScriptTokenValue& text) {
    Pop();  // the two constants are no code of the menu
    Pop();
    ResetCode();
    int32_t n = int32_t(number.word);
    itemNumber_ = n;
    text1_ = text.kind == LIT_STRING && text.text ? *text.text : std::string();
    // One report per head: the types are tested first, because the number means nothing if the
    // literal is no INT.
    if (UltTypeOfLiteralKind(number.kind) != ULT_INT || text.kind != LIT_STRING)
        Report(kCompileMismatch);
    else if (n < 1 || n > 20)
        Report(kCompileItemNumber);
    else
        Report(kCompileItemNotAdded);  // items need a user interface this host lacks
}

// In object mode an ITEM keeps its statements as an ITEM section.
void Compiler::ItemEnd() {
    // The item's number travels in the parameter count of the section header.
    WriteSection(OBJ_ITEM, "", 0, CodeWords(), itemNumber_, text1_);
    ResetCode();
}

void Compiler::ScreenDeclarationsEnd() {
    WriteSection(OBJ_SCREEN, constructName_, constructIndex_, CodeWords());
    ResetCode();
}

void Compiler::LineHead(const ScriptTokenValue& first, const ScriptTokenValue& second) {
    Pop();
    Pop();
    if (!cycleWritten_) {
        // The screen's statements end here; the head's two constants are no part of them.
        std::vector<uint32_t> cycle = CodeWords();
        // Each of the two constants is one PUSH word at the end of the buffer: with 7 words in it,
        // the first 5 are the screen's statements. Only the first line needs this, as later heads
        // start from an emptied buffer.
        cycle.resize(cycle.size() >= 2 ? cycle.size() - 2 : 0);
        WriteSection(OBJ_CYCLECODE, "", 0, cycle);
        cycleWritten_ = true;
    }
    ResetCode();
    controlStarted_ = false;
    text1_ = first.kind == LIT_STRING && first.text ? *first.text : std::string();
    text2_ = second.kind == LIT_STRING && second.text ? *second.text : std::string();
    if (first.kind != LIT_STRING || second.kind != LIT_STRING) Report(kCompileMismatch);
}

void Compiler::ControlStart() {
    // The code before the control belongs to the line and goes out with its texts; what follows is
    // left for LineEnd to write as a CONTROLLINE section.
    WriteSection(OBJ_LINE, "", 0, CodeWords(), 0, text1_, text2_);
    controlStarted_ = true;
    ResetCode();
}

void Compiler::LineEnd() {
    if (controlStarted_)
        WriteSection(OBJ_CONTROLLINE, "", 0, CodeWords());
    else
        WriteSection(OBJ_LINE, "", 0, CodeWords(), 0, text1_, text2_);
    controlStarted_ = false;
    ResetCode();
}

void Compiler::ScreenEnd() {
    // A screen without lines still gets its CYCLECODE section. Nothing is cut off here, as no line
    // head has added constants.
    if (!cycleWritten_) WriteSection(OBJ_CYCLECODE, "", 0, CodeWords());
    EndConstruct();
}

// ---- Entries ----

// The path with its extension replaced by extension.
std::string WithExtension(const std::string& path, const char* extension) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot in a directory name is no extension: "/a.b/job" becomes "/a.b/job.ini", while
    // "/a/job.src" becomes "/a/job.ini".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    return path.substr(0, dot) + extension;
}

// Clears results only. The settings (procedure names, bit operations, error box) and the host
// window hold over several compilations.
void ResetResults() {
    g_requiredMajor = g_requiredMinor = 0;
    g_objectFileName.clear();
    g_globalNames.clear();
    g_profileFile.clear();
    g_sourceFiles.clear();
    SymbolClearAll(&g_symbols);
    ResetCode();
}

// Ends an aborted compilation: error 312, the tables emptied, an object file deleted.
int Abort(ScriptCompileErrors* errors) {
    // Done before reporting, so no half-written object file is left even if the report fails.
    if (g_object.out) ObjectFileRemove(&g_object);
    ReportCompileError(errors, kCompileAborted);
    SymbolClearAll(&g_symbols);
    ResetCode();
    return -1;
}

// Returns the number of errors, 0 for success, or -1 from Abort.
int CompileFileChecked(const std::string& name, const ScriptCompileHost* host, ScriptCompileErrors* errors,
                       ScriptScanner* scanner) {
    std::string path;
    ScriptSource source;
    if (name.empty() || !ReadSource(CompileScriptPath(name, host), &path, &source)) {
        ReportCompileErrorName(errors, kCompileCannotOpen, name);
        return errors->errorCount;
    }
    g_profileFile = WithExtension(path, ".ini");
    g_sourceFiles.push_back(source.stamp);
    // Comes after the source has been read, so a script that cannot be opened leaves the program
    // loaded before untouched.
    UltClearRunObjects();
    ScriptScanner::LoadKeywords();
    scanner->Reset(&source, name);
    scanner->ConvertOemStrings = host->editor == "WIN" ? 0 : 1;
    ObjectFile* object = nullptr;
    if (g_ult_program.load_mode == ULT_LOAD_COMPILE_ONLY) {
        g_object = ObjectFile{};
        g_object.errors = errors;
        if (ObjectFileOpen(&g_object, CompileObjectFileOf(path), "w") != 0) {
            ReportCompileErrorName(errors, kObjCannotOpen, CompileObjectFileOf(path));
            return errors->errorCount;
        }
        g_objectFileName = g_object.path;
        object = &g_object;
        ObjectFileWriteInfo(object, kInfoText);
    }
    Compiler compiler(host, scanner, errors, DirectoryOf(path), object);
    // Must come before the parse, so that calls to host functions and redefinitions of the
    // implicit procedures are recognised.
    compiler.DeclareImplicit();
    ParseScript(scanner, &compiler, errors);
    if (errors->stop) return Abort(errors);
    compiler.CheckDefined();
    // Tested a second time because CheckDefined reports errors as well.
    if (errors->stop) return Abort(errors);
    UltSetSourcePosition(name, scanner->line);
    SymbolClearAll(&g_symbols);
    ResetCode();
    if (object) {
        ObjectFileWriteRequiredVersion(object, g_requiredMajor, g_requiredMinor);
        // A failed write was reported where it happened (the file then closed); a failed close is reported
        // here.
        bool open = g_object.out != nullptr;
        if (ObjectFileClose(object) != 0 && open) ReportCompileError(errors, kObjCodeWrite);
        // The error record is a local of CompileFile, while g_object lives on, so the pointer must
        // not stay behind.
        g_object.errors = nullptr;
        // Only the file remains of an object-mode compilation.
        UltClearRunObjects();
    }
    return errors->errorCount;
}

}  // namespace

int CompileFile(const std::string& path, const ScriptCompileHost* host) {
    ScriptCompileErrors errors;
    errors.output = host->errorOutput;
    CompileReportReset(&errors);
    ScriptScanner scanner;
    scanner.fileName = path;
    // The error record points into the scanner, so a report names the file and line being read at
    // that moment, also within an include file.
    errors.fileName = &scanner.fileName;
    errors.line = &scanner.line;
    ResetResults();
    try {
        return CompileFileChecked(path, host, &errors, &scanner);
    } catch (...) {
        // Lack of memory (or any other failure) ends the compilation.
        try {
            return Abort(&errors);
        } catch (...) {
            // Abort reports and may itself run out of memory. This path does the clean-up without
            // a report.
            SymbolClearAll(&g_symbols);
            if (g_object.out) ObjectFileRemove(&g_object);
            return -1;
        }
    }
}

// "hWE=12 SCRIPT=job.src" gives window 12 and script "job.src". Without a window the last plain
// word is the script, so "a b" gives "b"; after a window only SCRIPT= counts. Blank text returns
// false and leaves *scriptName alone. A text of options alone returns true with an empty name,
// which the compilation then reports as a file it cannot open.
bool CompileCommandScript(const std::string& commandText, std::string* scriptName) {
    g_hostWindow = 0;
    std::vector<std::string> words;
    size_t at = 0;
    while (at < commandText.size()) {
        size_t end = commandText.find(' ', at);
        if (end == std::string::npos) end = commandText.size();
        // Runs of spaces give no empty words, so reading word[0] below is valid.
        if (end > at) words.push_back(commandText.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty()) return false;
    std::string& script = *scriptName;
    script.clear();
    bool windowGiven = false;
    for (const std::string& word : words) {
        // A path that begins with '/' is taken for an option as well; CompileNameScript accepts
        // such a name.
        if (word[0] == '-' || word[0] == '/') continue;  // options (D, L, Y) have no effect
        if (word.rfind("hWE=", 0) == 0) {
            windowGiven = true;
            g_hostWindow = std::strtol(word.c_str() + 4, nullptr, 10);
        } else if (windowGiven && word.rfind("SCRIPT=", 0) == 0) {
            script = word.substr(7);
        } else if (!windowGiven) {
            script = word;
        }
    }
    return true;
}

// Takes the name whole, so spaces and a leading '/' or '-' belong to it.
bool CompileNameScript(const std::string& name, std::string* script) {
    g_hostWindow = 0;
    *script = name;
    return !name.empty();
}

namespace {

// Compiles the script named by a command text or taken whole.
int CompileNamed(const ScriptCompileHost* host, const std::string& script) {
    // CompileFile uses the host without testing it, so a missing one has to be caught here.
    if (!host) {
        if (g_errorBox) g_errorBox(UltFetchText(233), UltFetchText(397));
        return -1;
    }
    return CompileFile(script, host);
}

}  // namespace

// Returns 0 also for blank command text, when nothing was compiled.
int CompileScript(void* hostWindow, const ScriptCompileHost* host, const std::string& commandText) {
    (void)hostWindow;
    g_objectFileName.clear();  // a compile that writes nothing names no object file
    std::string script;
    if (!CompileCommandScript(commandText, &script)) return 0;
    return CompileNamed(host, script);
}

int CompileScriptFile(const ScriptCompileHost* host, const std::string& name) {
    g_objectFileName.clear();
    std::string script;
    if (!CompileNameScript(name, &script)) return 0;
    return CompileNamed(host, script);
}

// Read both by DeclareImplicit and by ProgramEnd, so the names must not change while a compilation
// runs.
void CompileSetProcedureNames(const std::string& start, const std::string& end) {
    g_startName = start;
    g_endName = end;
}

void CompileSetBitOperations(bool enabled) {
    g_bitOperations = enabled;
}

void CompileSetErrorBox(std::function<void(const std::string&, const std::string&)> box) {
    g_errorBox = std::move(box);
}

// Both pointers must be valid. The result is 0 and 0 when the last script called no host function.
void CompileRequiredVersion(int* major, int* minor) {
    *major = g_requiredMajor;
    *minor = g_requiredMinor;
}

// The next compilation clears the list behind the returned reference, so callers who need it
// longer must copy it.
const std::vector<std::string>& CompileGlobalNames() {
    return g_globalNames;
}

// The script itself comes first, then the include files in the order they were read.
const std::vector<ScriptFileStamp>& CompileSourceFiles() {
    return g_sourceFiles;
}

// Empty when the last script could not be read.
const std::string& CompileProfileFileName() {
    return g_profileFile;
}

long CompileHostWindowHandle() {
    return g_hostWindow;
}

// Empty after a compilation in run mode.
const std::string& CompileObjectFileName() {
    return g_objectFileName;
}

std::string CompileScriptPath(const std::string& name, const ScriptCompileHost* host) {
    // A name without a separator, or one that starts with '.', is looked up under the base
    // directory. With base "C:\x", "job.src" becomes "C:\x\..\sgdat\job.src", while "D:\s\job.src"
    // stays as it is. For an empty name the first test is already true, so name[0] is not read.
    bool bare = name.find_first_of("/\\") == std::string::npos || name[0] == '.';
    if (!bare) return name;
    std::string base = host->baseDirectory;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    return base + "..\\sgdat\\" + name;
}

std::string CompileObjectFileOf(const std::string& path) {
    return WithExtension(path, ".ipo");
}

// CompileFile leaves the table empty however it returns, so there is something to count only while
// a compilation runs.
size_t CompileSymbolCount() {
    return SymbolCount(&g_symbols);
}
