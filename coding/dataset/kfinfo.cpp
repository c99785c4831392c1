// The KF info file class: info texts of the ECU members in the user's language.
#include "coding/dataset/kfinfo.h"

#include <algorithm>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "platform/text.h"

namespace {

const uint16_t kFieldSize = 33;  // label and member fields, with the zero byte
const uint16_t kInfoSize = 256;  // SGINFO as read
const size_t kInfoMax = 100;     // SGINFO as kept
// A text of 34 characters lies between the two limits: it is accepted but loses its last
// character.
const size_t kLanguageRefused = 35;
const size_t kLanguageMax = 33;

// The result is a temporary. Callers pass its c_str() straight into the report call, where it
// lives until that call has returned.
std::string Function(const char* method) {
    return std::string("CKfInfo::") + method;
}

// Reads a field of the current record; size includes the zero byte. *out changes only on success,
// and it ends at the first zero byte instead of keeping the padding of the buffer.
bool ReadField(const char* name, uint16_t size, std::string* out) {
    std::string buffer(size, '\0');
    if (recReadStr(name, buffer.data(), size) != 0) return false;
    *out = buffer.c_str();
    return true;
}

// The characters of text from at, at most n; nothing when text is shorter.
std::string Part(const char* text, size_t at, size_t n) {
    const std::string s = text;
    // The check keeps substr from throwing for a start behind the end. With "123", position 0
    // gives "12" and position 2 gives "3".
    return at < s.size() ? s.substr(at, n) : "";
}

}  // namespace

CKfInfo::~CKfInfo() {
    // A file left open is closed, so that no handle is lost.
    Close();
}

int CKfInfo::Open() {
    // Closing first keeps a second Open from losing the old handle and makes reading start again
    // at the first record.
    Close();
    // path_ is set here and stays after Close, so that later error texts can still name the file.
    if (getInfoFile(language_.c_str(), &path_) != 0) {
        const std::string text = CEMGetSymbolText("COAPI_nicht_initialisiert", "COAPI nicht initialisiert");
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("Open").c_str(), 1,
                            text.c_str());
    }
    file_ = recOpen(path_.c_str(), 0);
    if (!file_)
        return CEMSetError1(kCoapiErrInfoTableOpen, CEM_ERROR, module_, Function("Open").c_str(), 2,
                            atbFormat("konnte %s nicht öffnen", path_.c_str()).c_str());
    return 0;
}

int CKfInfo::Close() {
    if (file_) recClose(file_);
    // The null pointer marks the object as closed; it makes repeated calls, and the one in the
    // destructor, do nothing.
    file_ = nullptr;
    return 0;
}

int CKfInfo::ReadFault(const char* method, bool open) {
    if (!open)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function(method).c_str(), 1,
                            atbFormat("%s nicht offen", path_.c_str()).c_str());
    return CEMSetError1(kCoapiErrRead, CEM_ERROR, module_, Function(method).c_str(), 2,
                        atbFormat("Fehler beim Lesen %s", path_.c_str()).c_str());
}

int CKfInfo::ReadRecordAA(KfInfoLine* line) {
    if (!file_) return ReadFault("ReadRecordAA", false);
    KfInfoLine scratch;
    // A null line still consumes the record, so a caller can skip one.
    if (!line) line = &scratch;
    // Clears what an earlier read left behind; otherwise the error check below would blame this
    // record for an old failure.
    dlResetError();
    // A failed read can mean the end or a fault. The end is returned without a report; a fault
    // falls through to the check below.
    if (recReadRecord(file_, "$AA") != 0 && recAtEnd()) return kCoapiErrTableEnd;
    // The fields are written one after the other, so after a failure *line may hold a mix of new
    // and old fields.
    if (dlGetErrorRc() != 0 || !ReadField("SGNR", kFieldSize, &line->sgnr) ||
        !ReadField("SGADDR", kFieldSize, &line->sgaddr) || !ReadField("SGPRIO", kFieldSize, &line->sgprio) ||
        !ReadField("SGBEZ", kFieldSize, &line->sgbez) || !ReadField("SGINFO", kInfoSize, &line->sginfo))
        return ReadFault("ReadRecordAA", true);
    // Only the length is cut here and trailing blanks stay. A text of 97 characters followed by
    // blanks keeps three of them until GetText trims it.
    line->sginfo.resize(std::min(line->sginfo.size(), kInfoMax));
    return 0;
}

// The method name is used for the error report only, so that a fault appears under the public
// method that was called.
int CKfInfo::ReadLabel(const char* method, const char* record, std::string* text) {
    if (!file_) return ReadFault(method, false);
    std::string scratch;
    if (!text) text = &scratch;
    dlResetError();
    if (recReadRecord(file_, record) != 0 && recAtEnd()) return kCoapiErrTableEnd;
    if (dlGetErrorRc() != 0 || !ReadField("TEXT", kFieldSize, text)) return ReadFault(method, true);
    TrimText(text);
    return 0;
}

int CKfInfo::ReadRecordSgIndex(std::string* text) {
    return ReadLabel("ReadRecordSgIndex", "$ECUINDEXTEXT", text);
}

int CKfInfo::ReadRecordSgAddress(std::string* text) {
    return ReadLabel("ReadRecordSgAddress", "$ECUADDRTEXT", text);
}

int CKfInfo::ReadRecordPrioDefault(std::string* text) {
    return ReadLabel("ReadRecordPrioDefault", "$PRIODEFAULTTEXT", text);
}

int CKfInfo::GetNextLine(KfInfoLine* line) {
    if (!file_) {
        if (int r = Open()) return r;
    }
    const int r = ReadRecordAA(line);
    // The end closes the file as well, so a further call opens it again and starts over with the
    // first line.
    if (r != 0) Close();
    return r;
}

int CKfInfo::SetLanguage(const char* language) {
    if (!language)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("SetLanguage").c_str(), 1,
                            "Parameter psLanguage Nullpointer");
    const std::string text = language;
    if (text.size() >= kLanguageRefused)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("SetLanguage").c_str(), 2,
                            "Parameter psLanguage zu lang");
    // An open file is not touched; the new language takes effect with the next Open.
    language_ = text.substr(0, kLanguageMax);
    return 0;
}

int CKfInfo::GetDefaultText(std::string* index_label, std::string* address_label, std::string* default_text) {
    std::string labels[3] = {"ECU", "ADDR", "<default>"};
    // Open restarts the file and the block closes it afterwards, so a caller in the middle of
    // reading lines loses its place. A failed Open is reported there, and the defaults are
    // returned with 0.
    if (Open() == 0) {
        // A label whose record is missing keeps its default.
        std::string text;
        if (ReadRecordSgIndex(&text) == 0) labels[0] = text;
        if (ReadRecordSgAddress(&text) == 0) labels[1] = text;
        if (ReadRecordPrioDefault(&text) == 0) labels[2] = text;
        Close();
    }
    if (index_label) *index_label = labels[0];
    if (address_label) *address_label = labels[1];
    if (default_text) *default_text = labels[2];
    return 0;
}

int CKfInfo::GetText(const char* member, const char* language, std::string* text) {
    const std::string function = Function("GetText");
    if (!member)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 1,
                            "Parameter SgMemberIn Nullpointer");
    if (!language)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 2,
                            "Parameter Language Nullpointer");
    if (!text)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 3,
                            "Parameter TextOut Nullpointer");
    // An accepted language stays set in the object after this call.
    SetLanguage(language);  // a refused language is reported; the object keeps its own
    // Missing characters of a short member count as empty, nothing behind it is read.
    const std::string index = Part(member, 0, 2);
    const std::string address = Part(member, 2, 2);
    std::string index_label, address_label, default_text;
    GetDefaultText(&index_label, &address_label, &default_text);
    if (member[0] == 0) {
        *text = default_text;
        return 0;
    }
    *text = index_label + " = " + index + ", " + address_label + " = " + address;
    KfInfoLine line;
    std::string answer;
    // GetNextLine opens only a closed file and otherwise reads on; the search has to begin at the
    // first line.
    Close();
    // A failed Open ends the loop like the end of the file does, leaving the text built from the
    // labels as the result.
    while (GetNextLine(&line) == 0) {
        // Index and address are compared as one text: "12" and "3A" match the member "123a". The
        // first matching line ends the search, even when its info text is empty.
        if (!platform::EqualNoCase(line.sgnr + line.sgaddr, member)) continue;
        answer = line.sginfo;
        TrimText(&answer);
        break;
    }
    Close();
    if (!answer.empty()) *text = answer;
    return 0;
}

void CKfInfo::TrimText(std::string* text) {
    // Trailing blanks only: an inner blank keeps the words after it.
    const size_t last = text->find_last_not_of(' ');
    // For "a  b " the last non-blank is at position 3 and four characters remain; a text of blanks
    // only becomes empty.
    text->resize(last == std::string::npos ? 0 : last + 1);
}
