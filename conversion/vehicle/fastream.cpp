// The vehicle-order stream parser as one table of token kinds, and the
// comparison of two parsed orders.
#include "conversion/vehicle/fastream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr int kFehler = 5;
const char kTrenner[] = "*$#%&-+| ";

// What a token's characters after the prefix may be.
enum class Klasse { kZiffern, kAlnum };

// Where a checked token goes in the record.
enum class Ziel { kDatum, kProzent, kUnd, kStrich, kOption };

// One kind of token: its prefixes, its length with prefix, the characters
// after the prefix, how many an order may hold (0: one, a later replaces it).
struct TokenArt {
    const char* praefixe;
    size_t min, max;
    Klasse klasse;
    size_t anzahlMax;
    Ziel ziel;
};

constexpr TokenArt kArten[] = {
    {.praefixe = "#", .min = 2, .max = 5, .klasse = Klasse::kZiffern, .anzahlMax = 0, .ziel = Ziel::kDatum},
    {.praefixe = "%", .min = 2, .max = 5, .klasse = Klasse::kAlnum, .anzahlMax = 0, .ziel = Ziel::kProzent},
    {.praefixe = "&", .min = 2, .max = 5, .klasse = Klasse::kAlnum, .anzahlMax = 0, .ziel = Ziel::kUnd},
    {.praefixe = "|",
     .min = 2,
     .max = 8,
     .klasse = Klasse::kAlnum,
     .anzahlMax = kFaStricheMax,
     .ziel = Ziel::kStrich},
    {.praefixe = "*$-+",
     .min = 2,
     .max = 5,
     .klasse = Klasse::kAlnum,
     .anzahlMax = kFaOptionenMax,
     .ziel = Ziel::kOption},
};

bool Passt(const std::string& s, size_t von, Klasse k) {
    return std::all_of(s.begin() + std::ptrdiff_t(von), s.end(), [k](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x80 && (k == Klasse::kZiffern ? std::isdigit(u) : std::isalnum(u));
    });
}

// A date token's month: the first two characters after "#" as a number.
bool MonatGueltig(const std::string& token) {
    const int monat = std::stoi(token.substr(1, 2));
    return monat >= 1 && monat <= 12;
}

// Splits at the separators; each token after the first keeps its separator.
std::vector<std::string> Zerlege(const std::string& text) {
    std::vector<std::string> tokens(1);
    for (const char c : text) {
        if (std::strchr(kTrenner, c)) tokens.emplace_back();
        tokens.back() += c;
    }
    return tokens;
}

bool TypGueltig(const std::string& typ, FaRecord* rec) {
    if (typ.size() != 4) return false;
    const std::string kurz = typ.back() == '_' ? typ.substr(0, 3) : typ;
    if (!Passt(kurz, 0, Klasse::kAlnum)) return false;
    rec->typ = typ;
    rec->typKurz = kurz;
    return true;
}

// Checks one further token against its kind and stores it: true, or false
// when it breaks the kind's rule or the kind's count limit.
bool NimmToken(const std::string& token, FaRecord* rec) {
    for (const TokenArt& art : kArten) {
        if (!std::strchr(art.praefixe, token[0])) continue;
        if (token.size() < art.min || token.size() > art.max || !Passt(token, 1, art.klasse)) return false;
        switch (art.ziel) {
            case Ziel::kDatum:
                if (!MonatGueltig(token)) return false;
                rec->datum = token;
                return true;
            case Ziel::kProzent:
                rec->prozent = token;
                return true;
            case Ziel::kUnd:
                rec->und = token;
                return true;
            case Ziel::kStrich:
                if (rec->striche.size() >= art.anzahlMax) return false;
                rec->striche.push_back(token);
                return true;
            case Ziel::kOption:
                if (rec->optionen.size() >= art.anzahlMax) return false;
                rec->optionen.push_back(token);
                return true;
        }
    }
    return false;  // the blank: white space is refused before
}

bool GleicheMenge(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

}  // namespace

int parseFaStream(const std::string& text, FaRecord* rec) {
    *rec = FaRecord();
    if (text.empty() || text.size() > kFaStreamMax) return kFehler;
    std::string gross = text;
    for (char& c : gross) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u)) return kFehler;
        c = char(std::toupper(u));
    }
    const std::vector<std::string> tokens = Zerlege(gross);
    if (!TypGueltig(tokens[0], rec)) return kFehler;
    for (size_t i = 1; i < tokens.size(); ++i)
        if (!NimmToken(tokens[i], rec)) return kFehler;
    return rec->datum.empty() ? kFehler : 0;
}

int cmpFaRecord(const FaRecord& a, const FaRecord& b) {
    if (a.typKurz != b.typKurz || a.datum != b.datum || a.prozent != b.prozent || a.und != b.und)
        return kFehler;
    if (a.striche.size() != b.striche.size() || !GleicheMenge(a.striche, b.striche)) return kFehler;
    if (a.optionen.size() != b.optionen.size() || !GleicheMenge(a.optionen, b.optionen)) return kFehler;
    return 0;
}

int cmpFaStream(const std::string& a, const std::string& b) {
    FaRecord ra, rb;
    if (parseFaStream(a, &ra) != 0 || parseFaStream(b, &rb) != 0) return kFehler;
    return cmpFaRecord(ra, rb);
}
