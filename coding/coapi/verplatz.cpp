// Batch coding from a control file and its report (see verplatz.h).
#include "coding/coapi/verplatz.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>

#include "coding/base/cem.h"
#include "coding/base/clsutils.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/inifile.h"
#include "coding/base/libvers.h"
#include "coding/cdh/sge_proc.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipfd.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const LibVersRecord kVerplatzVersion = {{"@(#)", "VERPLATZ-LIB", " V", "3.2.0", "", "", ""}};

const char kModule[] = "VERPLATZ";
const char kSection[] = "VerPlatz";

// The line buffer holds 2248 characters with the line end.
constexpr size_t kLineMax = 2248;
constexpr size_t kOrderMax = 2048;
constexpr size_t kPairNameMax = 25;
// A Y line is scanned on the 199 characters after its Y.
constexpr size_t kYScanMax = 199;
constexpr size_t kYNameMax = 5;
constexpr size_t kYIndexMax = 2;
// Record fields: number, FgNr, GM, SA, VN, sixth field.
constexpr size_t kZLimits[6] = {3, 18, 9, 17, 11, 11};

// The batch object: the control-file reader and the control file's path.
struct CVerPlatz {
    CSteuerDatei steuer;
    CFilePath control_path;
};

CVerPlatz& Batch() {
    static CVerPlatz batch;
    return batch;
}

std::unique_ptr<CIniFile>& Ini() {
    static std::unique_ptr<CIniFile> ini;
    return ini;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

// The fields of a text, separated by blanks or tabs.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t at = text.find_first_not_of(" \t");
    while (at != std::string::npos) {
        const size_t end = text.find_first_of(" \t", at);
        fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
    }
    return fields;
}

// The fields of a record line: from its third character on.
std::vector<std::string> RecordFields(const std::string& line) {
    return line.size() > 2 ? Fields(line.substr(2)) : std::vector<std::string>{};
}

// True when every field fits its limit.
bool FieldsFit(const std::vector<std::string>& fields, const size_t* limits) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].size() > limits[i]) return false;
    return true;
}

bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The current directory in Windows form.
std::string CurrentDir() {
    return DirPathWindowsForm(platform::PathCurrentDir());
}

// A directory made absolute against the current directory.
std::string AbsoluteDir(const std::string& dir) {
    if (dir.empty()) return CurrentDir();
    if (dir[0] == '\\' || dir[0] == '/' || platform::PathHasDrive(dir)) return dir;
    return CurrentDir() + "\\" + dir;
}

// True when both paths name the same existing file or directory. *compared
// is false when a folder on the way or an entry could not be read: the two
// may then be one, which is never taken for two.
bool SameEntry(const std::string& a, const std::string& b, bool* compared) {
    std::string host_a, host_b;
    const int resolved_a = platform::PathResolve(a, &host_a);
    const int resolved_b = platform::PathResolve(b, &host_b);
    *compared = resolved_a != platform::kPathUnreadable && resolved_b != platform::kPathUnreadable;
    if (resolved_a != platform::kPathOk || resolved_b != platform::kPathOk) return false;
    std::error_code ec;
    const bool same = std::filesystem::equivalent(host_a, host_b, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) *compared = false;
    return same && !ec;
}

}  // namespace

const char* verplatzGetLibVersion() {
    return GetLibVers(kVerplatzVersion);
}

// --- Settings, errors, files ---------------------------------------------------------

const CFilePath& verplatzIniPath() {
    static const CFilePath path = [] {
        CFilePath p;
        p.SetFullName("./verplatz.ini");
        return p;
    }();
    return path;
}

bool verplatzOpenIni() {
    Ini() = CIniFile::Load(verplatzIniPath().GetFullName());
    return Ini() != nullptr;
}

void verplatzCloseIni() {
    Ini().reset();
}

void verplatzSetSection(const char* section) {
    if (Ini()) Ini()->SetSection(section ? section : "");
}

std::string verplatzGetString(const char* key, const char* def) {
    const char* value = Ini() ? Ini()->GetString(key, def) : nullptr;
    return value ? value : (def ? def : "");
}

int verplatzGetInt(const char* key, int def) {
    return Ini() ? Ini()->GetInt(key, def) : def;
}

void verplatzResetErrors() {
    CEMResetErrorList(8);
}

int verplatzSetError(int code, const char* module, const char* function, int step, const char* text) {
    return CEMSetError1(code, CEM_ERROR, module, function, step, text);
}

int verplatzCopyFile(const char* source, const char* target) {
    return CopyBinaryFile(source, target);
}

// --- The control-file reader ------------------------------------------------------------

int CSteuerDatei::Open(const std::string& path) {
    Close();
    ClearRecord('A');
    pending_.reset();
    line_ = Line();
    path_ = path;
    read_failed_ = false;
    file_ = platform::PathFopen(path, "rb");
    return file_ ? 1 : 0;
}

void CSteuerDatei::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::string CSteuerDatei::GetLine() const {
    return line_.text + (line_.has_end ? "\n" : "");
}

// The put-back line, else the next line of the file (CR LF or LF); false at
// the end of the file. Of a line longer than the buffer only the head is kept.
bool CSteuerDatei::NextLine(Line* line) {
    if (pending_) {
        *line = std::move(*pending_);
        pending_.reset();
        return true;
    }
    if (read_failed_) return false;  // what follows a failed read is no line
    Line next;
    bool any = false;
    size_t length = 0;
    for (int c; (c = std::getc(file_)) != EOF;) {
        any = true;
        if (c == '\n') {
            next.has_end = true;
            break;
        }
        if (++length <= kLineMax + 1) next.text += static_cast<char>(c);
    }
    if (std::ferror(file_)) {  // neither a line nor the end
        read_failed_ = true;
        return false;
    }
    if (!any) return false;  // the last line read stays
    if (next.has_end && length > 0 && length <= kLineMax + 1 && next.text.back() == '\r') {
        next.text.pop_back();
        --length;
    }
    next.too_long = length + (next.has_end ? 1 : 0) > kLineMax;
    *line = std::move(next);
    return true;
}

// Closes the open record: kZRecord or kARecord by its kind.
int CSteuerDatei::CloseRecord() {
    record_open_ = false;
    return kind_ == 'Z' ? kZRecord : kARecord;
}

void CSteuerDatei::ClearRecord(char kind) {
    record_open_ = false;
    kind_ = kind;
    for (std::string* field : {&number_, &fg_nr_, &gm_, &sa_, &vn_, &sixth_, &order_})
        field->clear();
    pairs_.clear();
}

bool CSteuerDatei::ParseZ() {
    const std::vector<std::string> f = RecordFields(line_.text);
    if ((f.size() != 5 && f.size() != 6) || !FieldsFit(f, kZLimits)) return false;
    number_ = f[0];
    fg_nr_ = f[1];
    gm_ = f[2];
    sa_ = f[3];
    vn_ = f[4];
    if (f.size() == 6) sixth_ = f[5];
    return true;
}

bool CSteuerDatei::ParseA() {
    const std::vector<std::string> f = RecordFields(line_.text);
    if ((f.size() != 3 && f.size() != 4) || f[0].size() > kZLimits[0] || f[1].size() > kZLimits[1] ||
        f[2].size() > kOrderMax)
        return false;
    number_ = f[0];
    fg_nr_ = f[1];
    order_ = f[2];
    return f.size() == 3 || f[3] != "\\" || ReadContinuation();
}

// Reads continuation lines while they are announced: each one's first field
// appended to the order text, a backslash as its second field announcing the
// next. False for a line too long or an order text beyond its limit; the end
// of the file ends them.
bool CSteuerDatei::ReadContinuation() {
    for (bool more = true; more;) {
        if (!NextLine(&line_)) return !read_failed_;
        if (line_.too_long) return false;
        const std::vector<std::string> f = Fields(line_.text);
        if (f.empty()) return true;
        order_ += f[0];
        if (order_.size() > kOrderMax) return false;
        more = f.size() >= 2 && f[1] == "\\";
    }
    return true;
}

bool CSteuerDatei::ParseX() {
    const std::vector<std::string> f = RecordFields(line_.text);
    if (f.size() != 2 || f[0].size() > kPairNameMax || f[1].size() > kPairNameMax) return false;
    pairs_.push_back({f[0], f[1]});
    return true;
}

// Scans the pairs "name index" of a Y line into the ECU ident table, marking
// the coding indices read for each. False for a name without its index, a
// character of the wrong kind, a name or index too long, or a pair the table
// refuses.
bool CSteuerDatei::ScanY() {
    const std::string text = line_.text.size() > 1 ? line_.text.substr(1, kYScanMax) : "";
    size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    const auto take = [&](bool (*fits)(char), size_t max, std::string* out) {
        while (i < text.size() && fits(text[i]))
            *out += text[i++];
        return !out->empty() && out->size() <= max && (i == text.size() || text[i] == ' ');
    };
    for (;;) {
        skip_blanks();
        if (i == text.size()) return true;
        std::string name, index;
        if (!take(IsAlnum, kYNameMax, &name)) return false;
        skip_blanks();
        if (!take(IsHex, kYIndexMax, &index)) return false;
        if (coapiPutSgIdInfo(name.c_str(), index.c_str()) != 0) return false;
        coapiSetCILesenErfolgt();
    }
}

// An M line carries "_CODIERSCHL " from its sixth to its seventeenth character.
bool CSteuerDatei::CheckM() const {
    return line_.text.size() >= 17 && line_.text.compare(5, 12, "_CODIERSCHL ") == 0;
}

int CSteuerDatei::ReadLine() {
    if (!file_) return kNotOpen;
    for (;;) {
        if (!NextLine(&line_)) {
            if (read_failed_) {
                Close();
                return kNotOpen;
            }
            if (record_open_) return CloseRecord();
            Close();
            return kEnd;
        }
        const char kind = line_.text.empty() ? '\0' : line_.text[0];
        if (record_open_ && (kind == 'A' || kind == 'Z' || kind == 'M')) {
            pending_ = line_;
            return CloseRecord();
        }
        if (line_.too_long) return kBad;
        switch (kind) {
            case 'A':
            case 'Z':
                ClearRecord(kind);
                coapiClearCILesenErfolgt();
                if (!(kind == 'Z' ? ParseZ() : ParseA())) return kBad;
                record_open_ = true;
                return kLine;
            case 'X':
                if (!ParseX()) return kBad;
                record_open_ = true;
                break;  // the next line follows at once
            case 'Y':
                record_open_ = true;
                return ScanY() ? kLine : kBad;
            case 'M':
                if (!CheckM()) return kBad;
                ClearRecord('A');
                return kLine;
            default:
                break;  // not a line of the control file: passed over
        }
    }
}

int CSteuerDatei::ReadRecord(std::string* gm, std::string* sa, std::string* vn, std::string* sixth) {
    coapiClearCILesenErfolgt();
    int r = kLine;
    while (r == kLine)
        r = ReadLine();
    if (r == kZRecord) {
        *gm = gm_;
        *sa = sa_;
        *vn = vn_;
        if (sixth) *sixth = sixth_;
        return 0;
    }
    if (r == kARecord) return order_.empty() ? kBad : 0;
    return r;
}

// --- The report ----------------------------------------------------------------------

void CVerPlatzReport::Put(const std::string& text) {
    if (!file_) return;
    for (char c : text) {
        if (c == '\n') std::fputc('\r', file_);
        std::fputc(c, file_);
    }
}

int CVerPlatzReport::Open() {
    Close();
    number_.clear();
    path_.SetDirNameExt(Upper(verplatzGetString("QXX_REP_DATEI_NAME", "..\\VMABLAGE")), "REPORT", ".DAT");
    file_ = platform::PathFopen(path_.GetFullName(), "wb");
    if (!file_) return 0;
    const std::time_t now = platform::WallTime();
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%02d  %02d:%02d:%02d   ", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    Put("Report-Datei\n\n");
    Put(std::string(stamp) + "Coapi-Lib Version V" + coapiGetVersion() + "\n\n");
    Put("STEUERFILE: " + verplatzGetString("STEUERDATEI", "steuer.dat") + "\n\n");
    return 1;
}

void CVerPlatzReport::WriteRecord(const char* number, const char* fg_nr, const char* t1, const char* t2,
                                  const char* t3) {
    Put("A #" + std::string(number ? number : number_) + ": " + fg_nr + " " + t1 + " " + t2 + " " + t3 +
        "\n");
}

void CVerPlatzReport::WriteEvent(const char* number, const char* text, const char* text2, int code) {
    std::string line = "E #" + std::string(number ? number : number_) + ": " + text + " ";
    if (code != 0) line += std::to_string(code) + " ";
    Put(line + text2 + "\n");
}

void CVerPlatzReport::WritePair(const char* a, const char* b, bool new_line) {
    if (new_line) Put("A #" + number_ + ": ");
    Put(std::string(a) + " " + b + " ");
}

void CVerPlatzReport::EndLine() {
    Put("\n");
}

void CVerPlatzReport::Finish() {
    if (!file_) return;
    MoveErrorLog();
    Close();
}

void CVerPlatzReport::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Moves the coding library's error log next to the report as ERROR.LOG. The
// log is left alone when it already lies in the report's directory, where
// deleting the old ERROR.LOG would destroy it. The copy is made whole under a
// temporary name and renamed over the old ERROR.LOG, so a copy that fails (a
// full disk) keeps the old one and the log itself; without a log of this run
// the old ERROR.LOG goes, as it belongs to an earlier report.
void CVerPlatzReport::MoveErrorLog() {
    CFilePath log;
    log.SetFullName(CEMGetErrorFileName());
    const std::string log_dir = log.GetPath().empty() ? CurrentDir() : log.GetPath();
    const std::string report_dir = path_.GetPath().empty() ? CurrentDir() : path_.GetPath();
    bool compared = false;
    if (SameEntry(log_dir, report_dir, &compared)) return;
    const std::string target = report_dir + "\\ERROR.LOG";
    // Only a log that is missing lets the old ERROR.LOG go: one whose lookup
    // fails may be there, and is reported below as not copied; so is a log
    // whose folder could not be told from the report's (it may be ERROR.LOG).
    platform::PathDirEntry found;
    const bool looked_up = compared && platform::PathLookup(log.GetFullName(), &found) == 0;
    if (looked_up && found.kind == platform::kEntryNone) {
        platform::PathRemove(report_dir + "\\error.log");
        return;
    }
    if (looked_up && verplatzCopyFile(log.GetFullName().c_str(), target.c_str())) {
        Put("\n\nsiehe auch ERROR.LOG\n\n");
        platform::PathRemove(log.GetFullName());
    } else {
        Put(log_dir + " \\ " + log.GetName() + log.GetExt() + " kann nicht nach " + target +
            " kopiert werden!");
    }
}

void verplatzReportSgIdInfo(CVerPlatzReport* report) {
    std::string sg, index;
    int column = 8;
    bool open = false;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &index) == 1; first = 0) {
        if (open && column >= 70) {
            report->EndLine();
            open = false;
        }
        if (!open) column = 8;
        report->WritePair(sg.c_str(), index.c_str(), !open);
        open = true;
        column += 10;
    }
    if (open) report->EndLine();
}

void verplatzReportFswPsw(const CSteuerDatei& steuer, CVerPlatzReport* report) {
    for (const VerplatzFswPsw& pair : steuer.GetFswPsw()) {
        report->WritePair(pair.fsw.c_str(), pair.psw.c_str(), true);
        report->EndLine();
    }
}

std::string verplatzVmName(const std::string& vm_prefix, const std::string& sg, const std::string& number) {
    const std::string fill = sg.size() == 2 ? "__" : sg.size() == 3 ? "_" : "";
    return Upper(vm_prefix + sg + fill + "." + number);
}

std::string verplatzNettoName(const std::string& nd_prefix, const std::string& sg,
                              const std::string& vm_name) {
    const size_t from = nd_prefix.empty() ? 8 : 4;
    const std::string tail = from < vm_name.size() ? vm_name.substr(from) : "";
    return Upper((nd_prefix.empty() ? sg : nd_prefix) + tail);
}

std::string verplatzTraceFileName(int kind, const std::string& nd_dir) {
    int on = 0;
    std::string file;
    if (coapiGetTrace(kind, &on, &file) != 0) return "";
    const size_t slash = file.find_last_of('\\');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    base = base.substr(0, base.find('.'));
    return nd_dir + "\\" + base + "." + Batch().steuer.GetRecordNumber();
}

// --- The run ------------------------------------------------------------------------------

namespace {

// Writes the record's trace of kind, created anew. Left out when its name
// cannot be made (coapiGetTrace records why): an empty name would stand for
// the kind's own file in the work folder.
void WriteRecordTrace(int kind, const std::string& nd_dir, int (*writer)(const char*, int)) {
    const std::string name = verplatzTraceFileName(kind, nd_dir);
    if (!name.empty()) writer(name.c_str(), 1);
}

// What comes after a record: the next one, the end of the record loop, or the
// end of the whole run (VM mode).
enum class Next { kRecord, kEndLoop, kEndRun };

struct Run {
    VerplatzTextCallback text = nullptr;
    VerplatzTickCallback tick = nullptr;
    bool vm = false;
    CVerPlatzReport report;
    std::string vm_prefix, nd_prefix;
    std::string nd_dir;  // absolute
    bool code_ecus = false;
    bool stop = false;  // once set, it stays for the rest of the run

    void Tick() const {
        if (tick) tick();
    }
    // Shows the text; an answer 1 sets the stop request.
    void Ask(const std::string& shown) {
        if (text && text(shown.c_str()) == 1) stop = true;
    }
    void Event(const std::string& what, const std::string& second = "", int code = 0) {
        report.WriteEvent(nullptr, what.c_str(), second.c_str(), code);
    }
    // A coding-API failure with the first text of the error list.
    void CoapiError(int status, bool colon = true) {
        std::string first;
        if (CEMGetErrorCount() > 0)
            CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, nullptr, nullptr);
        Event(colon ? "COAPI_ERROR:" : "COAPI_ERROR", first, status);
    }
};

// Writes the net-data trace below WORKING_DIR and moves the file written
// into the net-data directory, unless that is the same file (or could not be
// told from it: then it stays where it was written, reported as not copied).
void FileNettoData(Run* run, const std::string& nd_name) {
    if (int s = coapiTraceNettoData(nd_name.c_str(), 1)) return run->CoapiError(s);
    std::string source;
    if (int s = coapiGetAbsPathInfo("WORKING_DIR", nd_name.c_str(), &source)) return run->CoapiError(s);
    const std::string target = run->nd_dir + "\\" + nd_name;
    bool compared = false;
    if (SameEntry(source, target, &compared)) return;
    if (compared && verplatzCopyFile(source.c_str(), target.c_str()))
        platform::PathRemove(source);
    else
        run->Event(source + " kann nicht nach ", target + " kopiert werden!");
}

// The ECUs of the SGET list: net data built, filed and, when configured,
// coded. kRecord when the loop ends, kEndRun in VM mode.
Next RunEcus(Run* run, int count) {
    const CSteuerDatei& steuer = Batch().steuer;
    for (int i = 0; i < count; ++i) {
        CEMResetErrorList(7);
        run->Tick();
        std::string sg;
        if (int s = coapiGetSgetSg(i == 0 ? 1 : 0, &sg)) run->CoapiError(s);
        const std::string vm_name = verplatzVmName(run->vm_prefix, sg, steuer.GetRecordNumber());
        const std::string nd_name = verplatzNettoName(run->nd_prefix, sg, vm_name);
        if (run->stop) {
            run->Event("Abbruch durch den Benutzer");
            return Next::kRecord;
        }
        if (run->vm) {
            if (run->text) run->text((vm_name + " + " + nd_name).c_str());
            return Next::kEndRun;
        }
        run->Ask(nd_name);
        SgeNames names;
        if (int s = coapiGetSgetData(sg.c_str(), &names)) {
            run->CoapiError(s);
            continue;
        }
        const std::string cbd = names.sgname + "." + names.cbd;
        if (int s = coapiSetFgNr(steuer.GetFgNr().c_str(), 0)) {
            run->CoapiError(s);
            return Next::kRecord;
        }
        if (int s = coapiGetNettoDataFromCbd(cbd.c_str())) {
            run->CoapiError(s);
            continue;
        }
        run->Event(cbd);
        FileNettoData(run, nd_name);
        if (run->code_ecus && coapiCodeSgByFswPswList(sg.c_str()) != 0)
            run->Event("Das " + sg + " konnte nicht codiert werden!");
    }
    return Next::kRecord;
}

// The coding switches of a Z record from its ZCS key; what follows a failure,
// none when the record goes on.
std::optional<Next> AswFromZcs(Run* run, const std::string& gm, const std::string& sa,
                               const std::string& vn) {
    std::string br;
    if (int s = coapiGetBrFromZcs(gm.c_str(), &br)) {
        run->CoapiError(s);
        return Next::kEndLoop;
    }
    int s = run->vm ? coapiSetBaureihe(br.c_str()) : coapiReadSwtFiles();
    if (s == 0) s = coapiGetAswFromZcs(gm.c_str(), sa.c_str(), vn.c_str());
    if (s == 0) return std::nullopt;
    run->CoapiError(s);
    return Next::kRecord;
}

// The coding switches of an A record from its vehicle order (none in VM
// mode); what follows a failure, none when the record goes on.
std::optional<Next> AswFromOrder(Run* run, const std::string& order) {
    if (run->vm) {
        run->Event("Warning:", "Hier kein VM-Mode", 10000);
        return Next::kRecord;
    }
    if (int s = coapiSetAuftrag(order.c_str())) {
        run->CoapiError(s);
        std::string mark;
        if (s == kCoapiErrOrderElement && coapiGetNotValidMark(&mark) == 1)
            run->Event("ERROR: Mark Not Valid:", mark);
        return Next::kRecord;
    }
    if (int s = coapiGetAswFromAuftrag()) {
        run->CoapiError(s);
        return Next::kRecord;
    }
    return std::nullopt;
}

// With coding indices from Y lines: the ASWs the SGVT file selects added and
// the ECUs it disables reported. False when the SGVT step failed.
bool AswFromSgvt(Run* run) {
    if (!coapiGetCILesenErfolgt()) return true;
    if (int s = coapiGetAswFromSgvt("")) {
        run->CoapiError(s, false);
        return false;
    }
    std::string sg, index;
    for (int first = 1, r; (r = coapiGetDisabledSg(first, &sg, &index)) != -1; first = 0)
        if (r == 1) run->Event("ERROR: SG disabled", sg + " " + index + " ");
    return true;
}

// One record of the control file, reported and worked through.
Next RunRecord(Run* run, const std::string& gm, const std::string& sa, const std::string& vn) {
    const CSteuerDatei& steuer = Batch().steuer;
    const bool by_zcs = steuer.GetKind() == 'Z';
    run->report.SetRecordNumber(steuer.GetRecordNumber());
    if (by_zcs)
        run->report.WriteRecord(nullptr, steuer.GetFgNr().c_str(), gm.c_str(), sa.c_str(), vn.c_str());
    else
        run->report.WriteRecord(nullptr, steuer.GetFgNr().c_str(), steuer.GetAuftrag().c_str(), "", "");
    verplatzReportSgIdInfo(&run->report);
    verplatzReportFswPsw(steuer, &run->report);
    if (int s = coapiInit(0, "")) {
        run->CoapiError(s);
        return Next::kEndLoop;
    }
    if (std::optional<Next> next =
            by_zcs ? AswFromZcs(run, gm, sa, vn) : AswFromOrder(run, steuer.GetAuftrag()))
        return *next;
    if (!AswFromSgvt(run)) return Next::kEndLoop;
    WriteRecordTrace(COAPI_TRACE_ASW, run->nd_dir, coapiTraceAsw);
    if (int s = coapiGetFswPswFromAsw("")) {
        run->CoapiError(s);
        return Next::kEndLoop;
    }
    for (const VerplatzFswPsw& pair : steuer.GetFswPsw())
        coapiSetFswPswAscii(0, pair.fsw.c_str(), pair.psw.c_str());
    WriteRecordTrace(COAPI_TRACE_FSWPSW, run->nd_dir, coapiTraceFswPsw);
    int count = 0;
    if (int s = coapiReadSget("", &count)) {
        run->CoapiError(s, false);
        return Next::kEndLoop;
    }
    if (RunEcus(run, count) == Next::kEndRun) return Next::kEndRun;
    if (run->stop) {
        run->Event("Abbruch durch den Benutzer!");
        return Next::kEndLoop;
    }
    return Next::kRecord;
}

// The control-file reader's failure: an empty event line, then the text
// under number "000".
void ReportControlFailure(Run* run, const char* text, const std::string& detail) {
    run->Event("");
    run->report.WriteEvent("000", text, detail.c_str(), 0);
}

// Every record of the control file in turn; -2 when VM mode ended the run.
int RecordLoop(Run* run) {
    CSteuerDatei& steuer = Batch().steuer;
    for (;;) {
        std::string gm, sa, vn;
        const int r = steuer.ReadRecord(&gm, &sa, &vn, nullptr);
        if (r == CSteuerDatei::kBad)
            ReportControlFailure(run, "Fehler : fehlerhafte Steuerzeile", steuer.GetLine());
        else if (r == CSteuerDatei::kNotOpen)
            ReportControlFailure(run, "Fehler : Steuerdatei kann nicht geöffnet werden", steuer.GetPath());
        if (r != 0) return 0;
        const Next next = RunRecord(run, gm, sa, vn);
        if (next == Next::kEndRun) return -2;
        if (next == Next::kEndLoop) return 0;
    }
}

// A name prefix of the wrong length: reported, the report finished; -1.
int RefusePrefix(Run* run, const char* what, const std::string& prefix) {
    run->Event(what, prefix);
    verplatzSetError(kCoapiErrFailed, kModule, "verplatzRun", 5, prefix.c_str());
    Batch().steuer.Close();
    run->report.Finish();
    return -1;
}

// The run on an open report: 0, or -1 for its own failures, -2 in VM mode.
int RunControlFile(Run* run) {
    CVerPlatz& batch = Batch();
    batch.control_path.SetDirFile(verplatzGetString("QXX_ST_DATEI_NAME", "..\\VMABLAGE"),
                                  verplatzGetString("STEUERDATEI", "steuer.dat"));
    const std::string& control = batch.control_path.GetFullName();
    if (!batch.steuer.Open(control)) {
        ReportControlFailure(run, "Fehler : Steuerdatei kann nicht geöffnet werden", control);
        verplatzSetError(kCoapiErrOpen, kModule, "verplatzRun", 4, control.c_str());
        run->report.Finish();
        return -1;
    }
    CFilePath vm, nd;
    vm.SetFullName(verplatzGetString("VP_VM_PRG_NAME", "..\\VMABLAGE\\SER_"));
    nd.SetFullName(verplatzGetString("NDABLAGE", "..\\WORK\\"));
    if (vm.GetName().size() != 4)
        return RefusePrefix(run, "VM-Programm Namenstyp hat die falsche Länge:", vm.GetName());
    if (!nd.GetName().empty() && nd.GetName().size() != 4)
        return RefusePrefix(run, "ND-Programm Namenstyp hat die falsche Länge:", nd.GetName());
    run->vm_prefix = vm.GetName();
    run->nd_prefix = nd.GetName();
    run->nd_dir = AbsoluteDir(nd.GetPath());
    run->Tick();
    run->Ask(std::string(run->vm ? "VM-Verifikation" : "CABD-Verifikation") + " : " +
             Upper(batch.control_path.GetName() + batch.control_path.GetExt()));
    coapiClearCILesenErfolgt();
    run->code_ecus = platform::EqualNoCase(verplatzGetString("SG_CODIEREN", "OFF"), "ON");
    const int result = RecordLoop(run);
    batch.steuer.Close();
    run->report.Finish();
    run->Tick();
    return result;
}

}  // namespace

int verplatzRun(VerplatzTextCallback text, VerplatzTickCallback tick, int mode) {
    if (int r = coapiInit(1, "")) return r;
    // A settings file that is there and cannot be read ends the run before
    // anything is written: its defaults would put the report or the control
    // file elsewhere, or leave the ECUs uncoded.
    if (!verplatzOpenIni()) {
        verplatzSetError(kCoapiErrRead, kModule, "verplatzRun", 6, verplatzIniPath().GetFullName().c_str());
        return kCoapiErrNoBsu;
    }
    verplatzSetSection(kSection);
    Run run;
    run.text = text;
    run.tick = tick;
    run.vm = mode == 1;
    int result = -1;
    if (run.report.Open())
        result = RunControlFile(&run);
    else
        verplatzSetError(kCoapiErrCreate, kModule, "verplatzRun", 3,
                         run.report.GetPath().GetFullName().c_str());
    verplatzCloseIni();
    return result < 0 ? kCoapiErrNoBsu : result;
}
