// The built-in language texts, the text store, the error-text table and the
// report layout.
#include "coding/script/ulttext.h"

#include <cstdio>

#include "coding/base/cem.h"
#include "coding/script/compreport.h"

namespace {

// One text number with its English and German wording.
struct LanguageText {
    // Looked up by value in FindText, so the entries need not be sorted or contiguous, but a
    // repeated number would hide the later entry.
    unsigned number;
    // For the report formats both wordings must hold the same conversions in the same order, since
    // the same values are filled in whatever the language.
    const char* english;
    const char* german;
};

// Format texts take, in this order: source name, line, error number, error text
// (and the item's name for 387).
const LanguageText kTexts[] = {
    // Compiler errors 1-20 (texts 113-132).
    {113, "internal compiler error", "interner Compilerfehler"},
    {114, "name already defined", "Name bereits definiert"},
    {115, "undefined identifier", "Bezeichner nicht definiert"},
    {116, "unknown procedure", "unbekannte Prozedur"},
    {117, "duplicate parameter", "Parameter doppelt"},
    {118, "argument or parameter mismatch", "Argument passt nicht zum Parameter"},
    {119, "parameter not allowed", "Parameter nicht erlaubt"},
    {120, "operand type mismatch", "Operandentypen passen nicht"},
    {121, "invalid type", "ungültiger Typ"},
    {122, "initialiser type mismatch", "Typ des Initialisierers passt nicht"},
    {123, "more than 16 logic-table names", "mehr als 16 Namen in der Logiktabelle"},
    {124, "wrong logic-table row constants", "falsche Konstanten in der Logiktabellenzeile"},
    {125, "too few arguments", "zu wenige Argumente"},
    {126, "procedure never defined", "Prozedur nicht definiert"},
    {127, "state never defined", "Zustand nicht definiert"},
    {128, "nested include", "verschachteltes Include"},
    {129, "definition of a host-function name", "Definition eines Namens einer Hostfunktion"},
    {130, "logic-table row not stored", "Logiktabellenzeile nicht gespeichert"},
    {131, "ITEM number outside 1-20", "ITEM-Nummer außerhalb 1-20"},
    {132, "menu item not added", "Menüpunkt nicht angelegt"},
    // Scanner, syntax and file errors 201-228 (texts 133-160).
    {133, "invalid input", "ungültige Eingabe"},
    {134, "syntax error in a declaration", "Syntaxfehler in einer Deklaration"},
    {135, "syntax error after a type", "Syntaxfehler nach einem Typ"},
    {136, "';' expected", "';' erwartet"},
    {137, "syntax error after extern", "Syntaxfehler nach extern"},
    {138, "')' expected", "')' erwartet"},
    {139, "':' expected", "':' erwartet"},
    {140, "syntax error after a keyword or in a name list",
     "Syntaxfehler nach einem Schlüsselwort oder in einer Namensliste"},
    {141, "'{' expected", "'{' erwartet"},
    {142, "'}' expected", "'}' erwartet"},
    {143, "name expected before '='", "Name vor '=' erwartet"},
    {144, "parameter expected", "Parameter erwartet"},
    {145, "'(' expected", "'(' erwartet"},
    {146, "syntax error in a head or row", "Syntaxfehler in einem Kopf oder einer Zeile"},
    {147, "',' or ')' expected", "',' oder ')' erwartet"},
    {148, "out expected", "out erwartet"},
    {149, "in expected", "in erwartet"},
    {150, "bool expected", "bool erwartet"},
    {151, "'=', ',' or ';' expected", "'=', ',' oder ';' erwartet"},
    {152, "expression expected", "Ausdruck erwartet"},
    {153, "argument expected", "Argument erwartet"},
    {154, "expression expected after '('", "Ausdruck nach '(' erwartet"},
    {155, "parsing abandoned, rest of the source not read",
     "Übersetzung abgebrochen, Rest der Quelle nicht gelesen"},
    {156, "syntax error in the declarations", "Syntaxfehler in den Deklarationen"},
    {157, "statement expected", "Anweisung erwartet"},
    {158, "declarator expected", "Deklarator erwartet"},
    {159, "file cannot be opened", "Datei kann nicht geöffnet werden"},
    {160, "no script host", "kein Skript-Host"},
    // Object-file and limit errors 300-311 (texts 161-172).
    {161, "object file cannot be opened or created", "Objektdatei kann nicht geöffnet oder angelegt werden"},
    {162, "object file data read error", "Lesefehler in den Daten der Objektdatei"},
    {163, "bad constant", "ungültige Konstante"},
    {164, "object file code read error", "Lesefehler im Code der Objektdatei"},
    {165, "object file code write error", "Schreibfehler im Code der Objektdatei"},
    {166, "required interpreter version not supported", "benötigte Interpreterversion nicht unterstützt"},
    {167, "object file info record missing", "Info-Satz der Objektdatei fehlt"},
    {168, "global data not loaded", "globale Daten nicht geladen"},
    {169, "constant data not loaded", "Konstanten nicht geladen"},
    {170, "section type not supported", "Abschnittstyp nicht unterstützt"},
    {171, "object file header read error", "Lesefehler im Abschnittskopf der Objektdatei"},
    {172, "too many errors", "zu viele Fehler"},
    // Run-time errors 400-403 (texts 173-176) and the return statement (177).
    {173, "division by zero", "Division durch Null"},
    {174, "invalid instruction operand", "ungültiger Operand einer Anweisung"},
    {175, "value area overflow or out of memory", "Überlauf des Wertebereichs oder kein Speicher"},
    {176, "logic table cannot be evaluated", "Logiktabelle kann nicht ausgewertet werden"},
    {177, "return statement not supported", "return-Anweisung nicht unterstützt"},
    // Error boxes of the builtins.
    {233, "Interpreter", "Interpreter"},
    {234, "File cannot be opened.", "Datei kann nicht geöffnet werden."},
    {235, "Invalid file mode.", "Ungültiger Dateimodus."},
    {236, "No file open.", "Keine Datei geöffnet."},
    {255, "Invalid handle.", "Ungültiges Handle."},
    {256, "Write failed.", "Schreiben fehlgeschlagen."},
    {257, "Index out of range.", "Index außerhalb des Bereichs."},
    {258, " (in ", " (in "},
    {259, "StrArrayDestroy", "StrArrayDestroy"},
    {260, "StrArrayWrite", "StrArrayWrite"},
    {261, "StrArrayRead", "StrArrayRead"},
    {262, "StrArrayGetElementCount", "StrArrayGetElementCount"},
    {263, "StrArrayDelete", "StrArrayDelete"},
    {317, "File not found: ", "Datei nicht gefunden: "},
    {386, "%s(%d): error %d: %s", "%s(%d): Fehler %d: %s"},
    {387, "%s(%d): error %d: %s: %s", "%s(%d): Fehler %d: %s: %s"},
    {388, "%s(%d): fatal error %d: %s", "%s(%d): schwerer Fehler %d: %s"},
    {389, "%s(%d): run-time error %d: %s", "%s(%d): Laufzeitfehler %d: %s"},
    {397, "No script host given.", "Kein Skript-Host angegeben."},
    {398, "compilation aborted", "Übersetzung abgebrochen"},
    {401, "unknown pragma", "unbekanntes Pragma"},
    {403, "unknown run-time error", "unbekannter Laufzeitfehler"},
    // Run-time error 405 (not in the error-text table, so its own text number).
    {405, "end procedure stopped at its step limit", "Endeprozedur an ihrer Schrittgrenze abgebrochen"},
    // Run-time error 406, likewise.
    {406, "text file cannot be read", "Textdatei kann nicht gelesen werden"},
    {431, "Section named twice: ", "Abschnitt doppelt: "},
    {433, "Parent section missing: ", "Übergeordneter Abschnitt fehlt: "},
    {436, "internal interpreter error", "interner Interpreterfehler"},
    {438, "bit operations disabled", "Bitoperationen abgeschaltet"},
    {446, "File open for reading.", "Datei zum Lesen geöffnet."},
    {447, "No file open.", "Keine Datei geöffnet."},
    {448, "File not open for reading.", "Datei nicht zum Lesen geöffnet."},
    {450, ")", ")"},
};

// Error numbers and the text numbers they map to: a range of error numbers maps
// to consecutive text numbers from text.
struct ErrorTextRange {
    // Both ends are inclusive, and the error's offset from first is added to text. A range of
    // several errors therefore needs an unbroken run of text numbers in kTexts.
    int first;
    int last;
    unsigned text;
};

// The ranges do not overlap, so their order does not affect the result. Error 205 lies 4 above 201
// and gives text 133 + 4 = 137. Errors 405 and 406 are left out on purpose of the fallback in
// UltErrorTextNumber: their text numbers equal their error numbers.
const ErrorTextRange kErrorTexts[] = {
    {.first = 1, .last = 20, .text = 113},    {.first = 201, .last = 228, .text = 133},
    {.first = 229, .last = 229, .text = 401}, {.first = 230, .last = 230, .text = 438},
    {.first = 300, .last = 311, .text = 161}, {.first = 312, .last = 312, .text = 398},
    {.first = 313, .last = 313, .text = 436}, {.first = 400, .last = 403, .text = 173},
    {.first = 404, .last = 404, .text = 403}, {.first = 1000, .last = 1000, .text = 177},
};

int g_language = 0;  // 0: no table selected
// Ten buffers used as a ring, each with room for kUltTextMax characters and the terminating zero.
// Being static, they keep handed-out pointers valid as addresses, though not their contents.
char g_slots[10][kUltTextMax + 1];
// Index of the slot the next fetch overwrites, in the range 0 to 9.
int g_next_slot = 0;
// A copy of the name, so the reports do not depend on the lifetime of the string the compiler
// passed in.
std::string g_source_file;
int g_source_line = 0;

// Linear search; null tells UltFetchText to write the placeholder text.
const LanguageText* FindText(unsigned number) {
    for (const LanguageText& t : kTexts)
        if (t.number == number) return &t;
    return nullptr;
}

// The compile-error reports take their format and error texts from here.
std::string TextForReports(unsigned number) {
    // The conversion to std::string copies the text out of its slot, so the reports may hold it as
    // long as they like. Each call still uses up one slot of the ring.
    return UltFetchText(number);
}

}  // namespace

bool UltLoadLanguageTexts(int language) {
    // Pointers fetched before this call now show an empty string until their slot is filled again,
    // so copy a text that must outlive a change of language.
    for (char* s : g_slots)
        s[0] = 0;
    g_next_slot = 0;
    // Any value but English is stored as German, so g_language is nonzero from here on; zero is
    // kept for the unselected state that UltFetchText and UltLanguageTextsLoaded test.
    g_language = language == ULT_LANGUAGE_ENGLISH ? ULT_LANGUAGE_ENGLISH : ULT_LANGUAGE_GERMAN;
    // Both functions are handed over together: one turns an error number into a text number, the
    // other fetches that text. They read g_language when called, so a later switch of language
    // needs no change in the reports themselves.
    CompileReportSetTexts(TextForReports, UltErrorTextNumber);
    return true;
}

// The slots and the ring position stay as they are, so texts fetched earlier can still be read
// through their pointers; fetches from now on give placeholders.
void UltFreeLanguageTexts() {
    g_language = 0;
    CompileReportSetTexts(nullptr, nullptr);
}

bool UltLanguageTextsLoaded() {
    return g_language != 0;
}

const char* UltFetchText(unsigned number) {
    // Fixed slots: a pointer handed out keeps its place and shows whatever text
    // the slot holds when it is read.
    char* slot = g_slots[g_next_slot];
    // The ring moves on even when the number turns out to be unknown, because the placeholder is
    // written to a slot too. After slot 9 it returns to slot 0.
    g_next_slot = (g_next_slot + 1) % 10;
    // With no language selected the table is not searched at all, so even a known number such as
    // 173 gives "LocalString #173".
    const LanguageText* t = g_language ? FindText(number) : nullptr;
    // The text is passed as an argument and not as the format, so the conversions inside texts 386
    // to 389 are copied unchanged for the report layout to fill later. snprintf cuts an overlong
    // text and still ends it with a zero.
    if (t)
        snprintf(slot, kUltTextMax + 1, "%s", g_language == ULT_LANGUAGE_ENGLISH ? t->english : t->german);
    else
        snprintf(slot, kUltTextMax + 1, "LocalString #%u", number);
    return slot;
}

// Error and text numbers overlap, so a result must not be mapped again: error 404 gives text 403,
// while error 403 gives text 176.
unsigned UltErrorTextNumber(int error) {
    for (const ErrorTextRange& r : kErrorTexts)
        if (error >= r.first && error <= r.last) return r.text + unsigned(error - r.first);
    // Reached by 405 and 406, whose own numbers are in kTexts, and by unknown errors such as 999,
    // for which UltFetchText then writes a placeholder.
    return unsigned(error);
}

// Set this before a report is laid out: UltFormatReport takes no position of its own and uses
// whatever was stored last.
void UltSetSourcePosition(const std::string& file, int line) {
    g_source_file = file;
    g_source_line = line;
}
const std::string& UltSourceFile() {
    return g_source_file;
}
int UltSourceLine() {
    return g_source_line;
}

std::string UltFormatReport(unsigned format_number, int error, const std::string& text,
                            const std::string& name) {
    // The format fetch overwrites a slot, but text and name are strings of their own by then, so
    // an error text passed straight from UltFetchText is not disturbed. With no language selected
    // the format is a placeholder without conversions, and the position, error and text do not
    // appear in the report.
    return FillReportFormat(UltFetchText(format_number), g_source_file, g_source_line, error, text, name);
}

// The text number doubles as the record's code, so a box can be recognised in the log whichever
// language its text was written in.
void UltLogErrorBox(unsigned text_number, const char* function, const std::string& text) {
    CEMWriteLogRecord(long(text_number), "Trace", "ULTE", function, 1, text.c_str());
}
