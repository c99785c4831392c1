// The coding-script grammar (bison, push parser) and ParseScript, which feeds
// it the scanner's tokens. Each syntax-error place is a rule over one of the
// eNNN nonterminals below; eNNN reports error NNN as soon as the parser takes
// the error up there. Constructs that end cleanly call yyerrok, so the next
// error is reported at once instead of after three more tokens.

%code top {
// The parser stack holds at most 150 entries; a deeper nesting abandons the parse.
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
}

%code requires {
#include "coding/script/scriptparse.h"

// A parser stack entry's value: a token's value, or what an action returned.
struct ScriptParseValue {
    ScriptTokenValue token;
    int mark;
};
struct ScriptParseContext;
}

%code {
#include <string>

struct ScriptParseContext {
    ScriptScanner* scanner;
    ScriptParseActions* actions;
    ScriptCompileErrors* errors;
    bool pendingReport;  // a syntax error was detected and is not reported yet
    int lookahead;       // the token read last: the one a detected error stands on
};

// The grammar's token numbers are the scanner's.
constexpr int kTokenPairs[][2] = {
    {TK_IDENTIFIER, ScriptTok::IDENTIFIER}, {TK_CONSTANT, ScriptTok::CONSTANT}, {TK_INT, ScriptTok::KW_INT},
    {TK_BOOL, ScriptTok::KW_BOOL}, {TK_REAL, ScriptTok::KW_REAL}, {TK_STRING, ScriptTok::KW_STRING},
    {TK_IN, ScriptTok::KW_IN}, {TK_OUT, ScriptTok::KW_OUT}, {TK_INOUT, ScriptTok::KW_INOUT},
    {TK_MENU, ScriptTok::MENU}, {TK_SCREEN, ScriptTok::SCREEN}, {TK_LOGTABLE, ScriptTok::LOGTABLE},
    {TK_STATEMACHINE, ScriptTok::STATEMACHINE}, {TK_STATE, ScriptTok::STATE}, {TK_INIT, ScriptTok::INIT},
    {TK_ITEM, ScriptTok::ITEM}, {TK_LINE, ScriptTok::LINE}, {TK_CONTROL, ScriptTok::CONTROL},
    {TK_OTHER, ScriptTok::OTHER}, {TK_TRUE, ScriptTok::KW_TRUE}, {TK_FALSE, ScriptTok::KW_FALSE},
    {TK_IF, ScriptTok::KW_IF}, {TK_ELSE, ScriptTok::KW_ELSE}, {TK_WHILE, ScriptTok::KW_WHILE},
    {TK_RETURN, ScriptTok::KW_RETURN}, {TK_EXTERN, ScriptTok::KW_EXTERN},
    {TK_INCLUDE, ScriptTok::KW_INCLUDE}, {TK_PRAGMA, ScriptTok::KW_PRAGMA}, {TK_GE, ScriptTok::GE},
    {TK_LE, ScriptTok::LE}, {TK_EQ, ScriptTok::EQ}, {TK_NE, ScriptTok::NE}, {TK_LOR, ScriptTok::LOR},
    {TK_LAND, ScriptTok::LAND}, {TK_LXOR, ScriptTok::LXOR}, {TK_BOR, ScriptTok::BOR},
    {TK_BAND, ScriptTok::BAND}, {TK_BXOR, ScriptTok::BXOR},
};
constexpr bool TokensMatch() {
    for (const auto& pair : kTokenPairs)
        if (pair[0] != pair[1]) return false;
    return true;
}
static_assert(TokensMatch(), "the grammar's token numbers are the scanner's");

static void script_error(ScriptParseContext* ctx, const char* message);

namespace {

const std::string& Name(const ScriptTokenValue& v) {
    static const std::string empty;
    return v.text ? *v.text : empty;
}

// Reports the syntax error the parser detected last, once.
void SyntaxError(ScriptParseContext* ctx, int code) {
    if (!ctx->pendingReport) return;
    ctx->pendingReport = false;
    ReportCompileError(ctx->errors, code);
}

void Pragma(ScriptParseContext* ctx, const std::string& word) {
    if (word == "dosedit")
        ctx->scanner->ConvertOemStrings = 1;
    else if (word == "winedit")
        ctx->scanner->ConvertOemStrings = 0;
    else
        ReportCompileErrorName(ctx->errors, kScriptUnknownPragma, word);
}

// An error at the names of a LOGTABLE head: a comma or a constant among the
// names is an error in the name list (208); anything else stands after the
// names, with the code of that place.
int NameListError(const ScriptParseContext* ctx, int afterNames) {
    return ctx->lookahead == ',' || ctx->lookahead == ScriptTok::CONSTANT ? 208 : afterNames;
}

}  // namespace

// Runs one action and ends the parse when the errors stopped the compilation.
#define ACT(call)                          \
    do {                                   \
        ctx->actions->call;                \
        if (ctx->errors->stop) YYABORT;    \
    } while (0)
#define MARK(mark, call)                   \
    do {                                   \
        mark = ctx->actions->call;         \
        if (ctx->errors->stop) YYABORT;    \
    } while (0)
// Clears the recovery count after a complete construct, unless the construct
// ended on the error itself (no token read since): the token the error stood
// on is then skipped quietly instead of being reported a second time.
#define ERROK                              \
    do {                                   \
        if (yyerrstatus < 3) yyerrok;      \
    } while (0)
#define SYNTAX(code)                       \
    do {                                   \
        SyntaxError(ctx, code);            \
        if (ctx->errors->stop) YYABORT;    \
    } while (0)
}

%define api.prefix {script_}
%define api.pure full
%define api.push-pull push
%define api.value.type {ScriptParseValue}
%define api.token.prefix {TK_}
%parse-param {ScriptParseContext* ctx}

%token IDENTIFIER 257 CONSTANT 258
%token INT 259 BOOL 260 REAL 261 STRING 262 IN 263 OUT 264 INOUT 265
%token MENU 266 SCREEN 267 LOGTABLE 268 STATEMACHINE 269 STATE 270 INIT 271 ITEM 272 LINE 273
%token CONTROL 274 OTHER 275 UNASSIGNED 276 TRUE 277 FALSE 278
%token IF 279 ELSE 280 WHILE 281 RETURN 282 EXTERN 283 INCLUDE 284 PRAGMA 285
%token GE 286 LE 287 EQ 288 NE 289 LOR 290 LAND 291 LXOR 292 BOR 293 BAND 294 BXOR 295

%precedence LOWER_THAN_ELSE
%precedence ELSE
%left LOR
%left LXOR
%left LAND
%left BOR
%left BXOR
%left BAND
%left EQ NE
%left '<' '>' LE GE
%left '+' '-'
%left '*' '/'
%precedence UNARY

%expect 7

%%

program
    : item_list                                 { ACT(ProgramEnd()); }
    ;

item_list
    : %empty
    | item_list top_item                        { ACT(TopItemEnd()); }
    ;

top_item
    : definition
    | global_declaration
    | extern_declaration
    | include
    | pragma
    ;

definition
    : statemachine_def
    | logtable_def
    | screen_def
    | menu_def
    | procedure_def
    ;

pragma
    : PRAGMA IDENTIFIER                         { ERROK; Pragma(ctx, Name($2.token)); if (ctx->errors->stop) YYABORT; }
    ;

include
    : INCLUDE constant                          { ERROK; ACT(Include($2.token)); }
    ;

global_declaration
    : type declarator_list ';'                  { ERROK; ACT(DeclarationEnd()); }
    | e202
    | type e203
    | type declarator_list e204
    ;

extern_declaration
    : EXTERN extern_start procedure_head ';'    { ERROK; ACT(ExternEnd()); }
    | EXTERN e205
    | EXTERN e205 ';'
    ;

extern_start
    : %empty                                    { ACT(ExternStart()); }
    ;

type
    : STRING                                    { $$.mark = SVT_STRING; ACT(Type(SVT_STRING)); }
    | BOOL                                      { $$.mark = SVT_BOOL; ACT(Type(SVT_BOOL)); }
    | REAL                                      { $$.mark = SVT_REAL; ACT(Type(SVT_REAL)); }
    | INT                                       { $$.mark = SVT_INT; ACT(Type(SVT_INT)); }
    ;

object_type
    : STATE                                     { $$.mark = SOC_STATE; ACT(ObjectType(SOC_STATE)); }
    | STATEMACHINE                              { $$.mark = SOC_STATEMACHINE; ACT(ObjectType(SOC_STATEMACHINE)); }
    | SCREEN                                    { $$.mark = SOC_SCREEN; ACT(ObjectType(SOC_SCREEN)); }
    | MENU                                      { $$.mark = SOC_MENU; ACT(ObjectType(SOC_MENU)); }
    ;

direction
    : INOUT                                     { $$.mark = SDIR_INOUT; ACT(Direction(SDIR_INOUT)); }
    | OUT                                       { $$.mark = SDIR_OUT; ACT(Direction(SDIR_OUT)); }
    | IN                                        { $$.mark = SDIR_IN; ACT(Direction(SDIR_IN)); }
    ;

identifier
    : IDENTIFIER                                { $$ = $1; }
    ;

constant
    : CONSTANT                                  { $$ = $1; ACT(Constant($1.token)); }
    ;

/* Procedures */

procedure_def
    : procedure_head procedure_body             { ACT(ProcedureEnd()); }
    ;

procedure_head
    : identifier                                { ACT(ProcedureName(Name($1.token))); }
      '(' parameter_list_opt ')'                { ERROK; ACT(ProcedureHeadEnd()); }
    ;

parameter_list_opt
    : %empty
    | parameter_list
    ;

parameter_list
    : parameter
    | parameter ',' parameter_list
    | parameter e215
    ;

parameter
    : direction ':' object_type IDENTIFIER      { ACT(Parameter($1.mark, SVT_OBJECT, $3.mark, Name($4.token))); }
    | direction ':' type IDENTIFIER             { ACT(Parameter($1.mark, $3.mark, 0, Name($4.token))); }
    | e212
    | direction ':' e202
    | direction e207
    | direction e207 type
    | direction ':' type e208
    ;

procedure_body
    : '{' local_declarations statement_list '}' { ERROK; }
    | '{' local_declarations statement_list e210
    | e209
    ;

/* Declarations */

local_declarations
    : %empty
    | local_declarations local_declaration
    | local_declarations e224
    ;

local_declaration
    : type declarator_list ';'                  { ERROK; ACT(DeclarationEnd()); }
    | type e203
    | type declarator_list e204
    ;

declarator_list
    : declarator
    | declarator ',' declarator_list
    | declarator ',' e203
    | e226 ',' declarator_list
    ;

declarator
    : identifier                                { ACT(Declarator(Name($1.token))); }
    | identifier '='                            { ACT(DeclaratorInitStart(Name($1.token))); }
      expression                                { ACT(DeclaratorInit(Name($1.token))); }
    | identifier e219
    | identifier '=' e220
    | e211 '=' expression
    ;

/* Statements */

statement_list
    : %empty
    | statement_list statement
    ;

statement
    : while_statement                           { ERROK; }
    | if_statement                              { ERROK; }
    | RETURN ';'                                { ERROK; ACT(Return()); }
    | ';'                                       { ERROK; }
    | call ';'                                  { ERROK; }
    | assignment ';'                            { ERROK; }
    | expression ';'                            { ERROK; ACT(ExpressionStatement()); }
    ;

assignment
    : identifier '=' expression                 { ACT(Assignment(Name($1.token))); }
    ;

call
    : call_name '(' argument_list_opt ')'       { ACT(CallEnd()); }
    | call_name '(' argument_list e215
    ;

call_name
    : identifier                                { ACT(CallStart(Name($1.token))); }
    ;

argument_list_opt
    : %empty
    | argument_list
    ;

argument_list
    : argument
    | argument_list ',' argument
    | e221
    | argument_list ',' e221
    ;

argument
    : expression                                { ACT(ArgumentEnd()); }
    ;

if_head
    : IF '(' expression ')'                     { ERROK; MARK($$.mark, IfCondition()); }
    | IF e213                                   { $$.mark = -1; }
    | IF '(' expression e206                    { $$.mark = -1; }
    | IF '(' e222                               { $$.mark = -1; }
    | IF '(' e222 ')'                           { $$.mark = -1; }
    ;

if_statement
    : if_head statement %prec LOWER_THAN_ELSE   { ACT(IfEnd($1.mark)); }
    | if_head '{' statement_list '}' %prec LOWER_THAN_ELSE
                                                { ACT(IfEnd($1.mark)); }
    | if_head '{' statement_list '}' ELSE       { MARK($$.mark, Else($1.mark)); }
      body                                      { ACT(ElseEnd($6.mark)); }
    | if_head statement ELSE                    { MARK($$.mark, Else($1.mark)); }
      body                                      { ACT(ElseEnd($4.mark)); }
    | if_head '{' e225
    | if_head '{' statement_list e210
    ;

body
    : statement
    | '{' statement_list '}'                    { ERROK; }
    | '{' statement_list e210
    | e225
    ;

while_statement
    : WHILE                                     { MARK($$.mark, WhileStart()); }
      '(' expression ')'                        { MARK($$.mark, WhileCondition()); }
      body                                      { ACT(WhileEnd($2.mark, $6.mark)); }
    | WHILE e213
    ;

/* Expressions */

expression
    : expression LOR expression                 { ACT(Binary(ScriptTok::LOR)); }
    | expression LXOR expression                { ACT(Binary(ScriptTok::LXOR)); }
    | expression LAND expression                { ACT(Binary(ScriptTok::LAND)); }
    | expression BOR expression                 { ACT(Binary(ScriptTok::BOR)); }
    | expression BXOR expression                { ACT(Binary(ScriptTok::BXOR)); }
    | expression BAND expression                { ACT(Binary(ScriptTok::BAND)); }
    | expression EQ expression                  { ACT(Binary(ScriptTok::EQ)); }
    | expression NE expression                  { ACT(Binary(ScriptTok::NE)); }
    | expression '<' expression                 { ACT(Binary('<')); }
    | expression '>' expression                 { ACT(Binary('>')); }
    | expression LE expression                  { ACT(Binary(ScriptTok::LE)); }
    | expression GE expression                  { ACT(Binary(ScriptTok::GE)); }
    | expression '+' expression                 { ACT(Binary('+')); }
    | expression '-' expression                 { ACT(Binary('-')); }
    | expression '*' expression                 { ACT(Binary('*')); }
    | expression '/' expression                 { ACT(Binary('/')); }
    | '-' expression %prec UNARY                { ACT(Unary('-')); }
    | '!' expression %prec UNARY                { ACT(Unary('!')); }
    | '(' expression ')'
    | '(' expression e206
    | '(' e222
    | '(' e222 ')'
    | constant
    | identifier                                { ACT(PushIdentifier(Name($1.token))); }
    ;

/* Statemachines */

statemachine_def
    : statemachine_head '{' local_declarations init_block state_list '}'
                                                { ERROK; ACT(StatemachineEnd()); }
    | statemachine_head e209
    ;

statemachine_head
    : STATEMACHINE IDENTIFIER '(' ')'           { ERROK; ACT(StatemachineHead(Name($2.token))); }
    | STATEMACHINE e208
    | STATEMACHINE IDENTIFIER e213
    | STATEMACHINE IDENTIFIER '(' e206
    ;

init_block
    : INIT '{' statement_list '}'               { ERROK; ACT(InitEnd()); }
    | INIT e209
    | INIT '{' e225
    | INIT '{' statement_list e210
    ;

state_list
    : %empty
    | state_list state
    ;

state
    : identifier                                { ACT(StateStart(Name($1.token))); }
      '{' statement_list '}'                    { ERROK; ACT(StateEnd()); }
    | e208
    | identifier e209
    ;

/* Logic tables */

logtable_def
    : logtable_head '{' row_list other_row_opt '}'
                                                { ERROK; ACT(LogTableEnd()); }
    | logtable_head '{' row_list other_row_opt e210
    | logtable_head e209
    ;

logtable_head
    : LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' IN ':' BOOL in_names ')'
                                                { ERROK; ACT(LogTableHeadEnd()); }
    | LOGTABLE e208
    | LOGTABLE logtable_name e213
    | LOGTABLE logtable_name '(' e216
    | LOGTABLE logtable_name '(' e216 ','
    | LOGTABLE logtable_name '(' OUT e207
    | LOGTABLE logtable_name '(' OUT e207 BOOL
    | LOGTABLE logtable_name '(' OUT ':' e218
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names e_out_names
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' e217
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' IN e207
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' IN e207 BOOL
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' IN ':' e218
    | LOGTABLE logtable_name '(' OUT ':' BOOL out_names ',' IN ':' BOOL in_names e_in_names
    ;

logtable_name
    : IDENTIFIER                                { ACT(LogTableName(Name($1.token))); }
    ;

out_names
    : IDENTIFIER                                { ACT(LogTableOutput(Name($1.token))); }
    | out_names IDENTIFIER                      { ACT(LogTableOutput(Name($2.token))); }
    ;

in_names
    : IDENTIFIER                                { ACT(LogTableInput(Name($1.token))); }
    | in_names IDENTIFIER                       { ACT(LogTableInput(Name($2.token))); }
    ;

row_list
    : %empty
    | row_list row
    ;

row
    : CONSTANT ':' CONSTANT ';'                 { ERROK; ACT(LogTableRow($1.token, $3.token)); }
    | CONSTANT ':' CONSTANT e204
    | CONSTANT e207
    | CONSTANT ':' e214
    | e214
    | e214 ':' CONSTANT ';'
    ;

other_row_opt
    : %empty
    | CONSTANT ':' OTHER ';'                    { ERROK; ACT(LogTableOther($1.token)); }
    | CONSTANT ':' OTHER e204
    ;

/* Screens and menus */

screen_def
    : screen_head '{' local_declarations        { ACT(ScreenDeclarationsEnd()); }
      statement_list line_list '}'              { ERROK; ACT(ScreenEnd()); }
    | screen_head e209
    ;

screen_head
    : SCREEN IDENTIFIER '(' ')'                 { ERROK; ACT(ScreenHead(Name($2.token))); }
    | SCREEN e208
    | SCREEN IDENTIFIER e213
    | SCREEN IDENTIFIER '(' e206
    ;

line_list
    : %empty
    | line_list line
    ;

line
    : line_head '{' statement_list control_opt '}'
                                                { ERROK; ACT(LineEnd()); }
    | line_head e209
    ;

line_head
    : LINE '(' constant ',' constant ')'        { ERROK; ACT(LineHead($3.token, $5.token)); }
    | LINE e213
    | LINE '(' e214
    | LINE '(' constant e215
    | LINE '(' constant ',' e214
    | LINE '(' constant ',' constant e206
    ;

control_opt
    : %empty
    | CONTROL control_open statement_list '}'   { ERROK; }
    | CONTROL e209
    | CONTROL control_open e225
    | CONTROL control_open statement_list e210
    ;

control_open
    : '{'                                       { ACT(ControlStart()); }
    ;

menu_def
    : menu_head '{' local_declarations init_block menu_items '}'
                                                { ERROK; ACT(MenuEnd()); }
    | menu_head e209
    ;

menu_head
    : MENU IDENTIFIER '(' ')'                   { ERROK; ACT(MenuHead(Name($2.token))); }
    | MENU e208
    | MENU IDENTIFIER e213
    | MENU IDENTIFIER '(' e206
    ;

menu_items
    : %empty
    | menu_items menu_item
    ;

menu_item
    : item_head '{' statement_list '}'          { ERROK; ACT(ItemEnd()); }
    | item_head e209
    ;

item_head
    : ITEM '(' constant ',' constant ')'        { ERROK; ACT(ItemHead($3.token, $5.token)); }
    | ITEM e213
    | ITEM '(' e214
    | ITEM '(' constant e215
    | ITEM '(' constant ',' e214
    | ITEM '(' constant ',' constant e206
    ;

/* The places where a syntax error is taken up, one per error number. */

e202 : error { SYNTAX(202); } ;
e203 : error { SYNTAX(203); } ;
e204 : error { SYNTAX(204); } ;
e205 : error { SYNTAX(205); } ;
e206 : error { SYNTAX(206); } ;
e207 : error { SYNTAX(207); } ;
e208 : error { SYNTAX(208); } ;
e209 : error { SYNTAX(209); } ;
e210 : error { SYNTAX(210); } ;
e211 : error { SYNTAX(211); } ;
e212 : error { SYNTAX(212); } ;
e213 : error { SYNTAX(213); } ;
e214 : error { SYNTAX(214); } ;
e215 : error { SYNTAX(215); } ;
e216 : error { SYNTAX(216); } ;
e217 : error { SYNTAX(217); } ;
e218 : error { SYNTAX(218); } ;
e219 : error { SYNTAX(219); } ;
e220 : error { SYNTAX(220); } ;
e221 : error { SYNTAX(221); } ;
e222 : error { SYNTAX(222); } ;
e224 : error { SYNTAX(224); } ;
e225 : error { SYNTAX(225); } ;
e226 : error { SYNTAX(226); } ;
e_out_names : error { SYNTAX(NameListError(ctx, 215)); } ;
e_in_names : error { SYNTAX(NameListError(ctx, 206)); } ;

%%

// The parser's own messages go to the scanner's message hook; a detected
// syntax error waits for the rule that takes it up to report its number.
static void script_error(ScriptParseContext* ctx, const char* message) {
    bool overflow = std::string(message) == "memory exhausted";
    if (!overflow) ctx->pendingReport = true;
    ctx->scanner->Message(overflow ? "Parser stack overflow" : "Syntax error");
}

int ParseScript(ScriptScanner* scanner, ScriptParseActions* actions, ScriptCompileErrors* errors) {
    ScriptParseContext ctx{scanner, actions, errors, false, 0};
    errors->fileName = &scanner->fileName;
    errors->line = &scanner->line;
    auto scannerError = scanner->error;
    scanner->error = [errors](int code, const std::string& what) {
        if (!errors->stop) ReportCompileErrorName(errors, code, what);
    };
    script_pstate* parser = script_pstate_new();
    int status = parser ? YYPUSH_MORE : 2;
    try {
        while (status == YYPUSH_MORE) {
            ScriptParseValue value{};
            int token = scanner->NextToken(&value.token);
            if (errors->stop) break;
            ctx.lookahead = token;
            status = script_push_parse(parser, token, &value, &ctx);
        }
    } catch (...) {
        // An action ran out of memory: the parser's stack is freed before the
        // compiler takes the failure up.
        script_pstate_delete(parser);
        scanner->error = scannerError;
        throw;
    }
    script_pstate_delete(parser);
    scanner->error = scannerError;
    if (status == 0) return 0;
    // Stack overflow, or an error no rule took up: the rest of the source was
    // not read, and that must not pass as a clean compilation.
    if (!errors->stop && (status == 2 || ctx.pendingReport))
        ReportCompileError(errors, kScriptParseAbandoned);
    return 1;
}
