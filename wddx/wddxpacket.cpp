// WDDX packets: the tag tokenizer, the table-driven validating reader that builds
// the value tree in the same pass, and the one-line packet writer.
#include "wddx/wddxpacket.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/str.h"
#include "wddx/wddxpool.h"

namespace {

// ---- Element table --------------------------------------------------------

// Row flags: E only as an empty tag ("<x/>"), S several child elements allowed,
// M may be empty (no text, no child), C container (child elements, no text).
enum : unsigned { E = 1, S = 2, M = 4, C = 8 };

enum Row {
    kRoot = 0,
    kPacket,
    kHeader,
    kComment,
    kData,
    kStruct,
    kVar,
    kArray,
    kRecordset,
    kField,
    kNull,
    kNumber,
    kString,
    kBoolean,
    kRowCount
};

struct Element {
    std::string_view name;
    unsigned bit;
    std::string_view attr;  // the required first attribute, empty for none
    unsigned children;      // mask of the bits of the allowed child elements
    unsigned flags;
};

// null, boolean, number, string, array, struct, recordset (0x200 and 0x4000
// belong to no element).
constexpr unsigned kValueElements = 0x7FC0;
constexpr unsigned kFieldElements = 0x47C0;

// The order of the rows is the order of lookup.
constexpr Element kElements[kRowCount] = {
    {.name = "", .bit = 0x1, .attr = "", .children = 0x2, .flags = C},
    {.name = "wddxPacket", .bit = 0x2, .attr = "version", .children = 0x4 | 0x10, .flags = S},
    {.name = "header", .bit = 0x4, .attr = "", .children = 0x8, .flags = M | C},
    {.name = "comment", .bit = 0x8, .attr = "", .children = 0, .flags = 0},
    {.name = "data", .bit = 0x10, .attr = "", .children = kValueElements, .flags = C},
    {.name = "struct", .bit = 0x1000, .attr = "", .children = 0x20, .flags = S | M | C},
    {.name = "var", .bit = 0x20, .attr = "name", .children = kValueElements, .flags = C},
    {.name = "array", .bit = 0x800, .attr = "length", .children = kValueElements, .flags = S | M},
    {.name = "recordset", .bit = 0x2000, .attr = "rowCount", .children = 0x10000, .flags = S},
    {.name = "field", .bit = 0x10000, .attr = "name", .children = kFieldElements, .flags = S},
    {.name = "null", .bit = 0x40, .attr = "", .children = 0, .flags = E},
    {.name = "number", .bit = 0x100, .attr = "", .children = 0, .flags = 0},
    {.name = "string", .bit = 0x400, .attr = "", .children = 0, .flags = M},
    {.name = "boolean", .bit = 0x80, .attr = "value", .children = 0, .flags = E},
};

// Names, attribute names and attribute values are each at most 99 characters.
constexpr size_t kMaxTagText = 100;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters that end an element name: ">" and white space.
struct NameEnds {
    bool ends[256] = {};
    constexpr NameEnds() {
        ends[unsigned('>')] = ends[unsigned(' ')] = ends[unsigned('\t')] = ends[unsigned('\n')] =
            ends[unsigned('\r')] = true;
    }
};
constexpr NameEnds kNameEnds;

// The first `c` in [p, end), or NULL.
inline const char* Find(const char* p, const char* end, char c) {
    return StrFindByte(p, end, c);
}

// Whether the n bytes at a and b are equal. Element and attribute names are a
// few bytes long: compared in line, eight bytes at a time, without a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; a++, b++, n--)
        if (*a != *b) return false;
    return true;
}

inline bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// Whether `text` equals the literal; the fixed length lets the compiler compare
// in line.
template <size_t N>
inline bool Is(std::string_view text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// ---- Entities --------------------------------------------------------------

// For each character, how many bytes its entity adds to it (0: written as is).
struct EntityTable {
    unsigned char grows[256] = {};
    constexpr EntityTable() {
        grows[unsigned('&')] = 4;
        grows[unsigned('<')] = grows[unsigned('>')] = 3;
        grows[unsigned('"')] = grows[unsigned('\'')] = 5;
    }
};
constexpr EntityTable kEntities;

// How many bytes coding the text adds. Most texts (names, numbers, plain
// strings) need none: where SSE2 is there, 16 bytes are checked at once.
size_t EntityGrowth(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    size_t grows = 0;
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i angle =
            _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('<')), _mm_cmpeq_epi8(b, _mm_set1_epi8('>')));
        __m128i amp = _mm_cmpeq_epi8(b, _mm_set1_epi8('&'));
        __m128i quote =
            _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\'')));
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, amp), quote))) continue;
        grows += 3 * size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(angle)))) +
                 4 * size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(amp)))) +
                 5 * size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(quote))));
    }
#endif
    for (; p < end; p++)
        grows += kEntities.grows[static_cast<unsigned char>(*p)];
    return grows;
}

std::string_view EntityFor(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return "&apos;";
    }
}

// Decodes the five entities of `text` into dst, which has room for text.size()
// bytes (decoding never grows a text). Returns the decoded length.
size_t DecodeInto(char* dst, std::string_view text) {
    static constexpr struct {
        std::string_view code;
        char c;
    } kCodes[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const char* p = text.data();
    const char* end = p + text.size();
    char* out = dst;
    while (p < end) {
        const char* amp = Find(p, end, '&');
        const char* stop = amp ? amp : end;
        std::memcpy(out, p, size_t(stop - p));
        out += stop - p;
        p = stop;
        if (!amp) break;
        std::string_view rest(p, size_t(end - p));
        char decoded = '&';
        size_t used = 1;
        for (const auto& e : kCodes) {
            if (rest.starts_with(e.code)) {
                decoded = e.c;
                used = e.code.size();
                break;
            }
        }
        *out++ = decoded;
        p += used;
    }
    return size_t(out - dst);
}

// A string value holding the decoded text (decoded straight into the value),
// or NULL when memory runs out.
WddxValue* NewString(WddxPool* pool, std::string_view raw) {
    WddxValue* v = WddxPoolValue(pool, WDDX_TYPE_STRING, raw.size() + 1);
    if (!v) return nullptr;
    v->data.string = reinterpret_cast<char*>(v + 1);
    v->data.string[DecodeInto(v->data.string, raw)] = '\0';
    return v;
}

// ---- Numbers -----------------------------------------------------------------

// Numbers are read and written with a "." whatever locale the process has set.
locale_t CLocale() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c_locale;
}

// Appends the double like printf's "%G" in the C locale: six significant
// digits, trailing zeros dropped, an upper-case exponent of at least two digits.
void AppendDouble(std::string* out, double d) {
    char buf[100];
    char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6).ptr;
    for (char* p = buf; p < end; p++)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    out->append(buf, end);
}

// Converts the text of a number element. With ".", "E" or "e" it is a double
// (like atof); otherwise a base-10 integer (like strtol, so leading blanks and
// trailing characters are passed over and a text without digits is 0): a 32-bit
// signed number when it fits, else a 32-bit unsigned number when it fits, else
// a failure. Negative numbers below the signed range fail rather than wrapping
// around into an unrelated unsigned number.
// A number value of n: signed when it fits 32 bits, else unsigned when it fits,
// else NULL.
WddxValue* IntegerValue(WddxPool* pool, long long n) {
    WddxValue* v = nullptr;
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
        if ((v = WddxPoolValue(pool, WDDX_TYPE_NUMBER, 0))) v->data.number = int32_t(n);
    } else if (n > 0 && n <= std::numeric_limits<uint32_t>::max()) {
        if ((v = WddxPoolValue(pool, WDDX_TYPE_ULONG, 0))) v->data.unumber = uint32_t(n);
    }
    return v;
}

WddxValue* DoubleValue(WddxPool* pool, double d) {
    WddxValue* v = WddxPoolValue(pool, WDDX_TYPE_DOUBLE, 0);
    if (v) v->data.dbl = d;
    return v;
}

// Whether raw is a plain decimal integer ("-" and up to 18 digits, nothing
// else), which strtoll would read whole and without overflow; *n gets it.
bool PlainInteger(std::string_view raw, long long* n) {
    size_t i = !raw.empty() && raw[0] == '-' ? 1 : 0;
    if (raw.size() <= i || raw.size() - i > 18) return false;
    long long v = 0;
    for (size_t j = i; j < raw.size(); j++) {
        unsigned d = unsigned(raw[j] - '0');
        if (d > 9) return false;
        v = v * 10 + d;
    }
    *n = i ? -v : v;
    return true;
}

WddxValue* NewNumber(WddxPool* pool, std::string_view raw) {
    long long plain;
    if (PlainInteger(raw, &plain)) return IntegerValue(pool, plain);
    char small[64];
    std::string large;
    char* text = small;
    if (raw.size() >= sizeof small) {
        large.resize(raw.size());
        text = large.data();
    }
    text[DecodeInto(text, raw)] = '\0';
    if (std::strpbrk(text, ".Ee")) {
        // A plainly written decimal ("-12.5", "1e3") read whole by from_chars has
        // the value strtod gives it (both round correctly), without the C
        // library's locale and multi-precision path; anything else goes to strtod.
        const char* last = text + std::strlen(text);
        bool plain = text[0] == '-' ? text[1] >= '0' && text[1] <= '9' : text[0] >= '0' && text[0] <= '9';
        double d = 0;
        if (plain) {
            auto res = std::from_chars(text, last, d);
            if (res.ec == std::errc() && res.ptr == last) return DoubleValue(pool, d);
        }
        return DoubleValue(pool, strtod_l(text, nullptr, CLocale()));
    }
    errno = 0;
    long long n = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE) return nullptr;
    return IntegerValue(pool, n);
}

// The array length attribute, converted like atol: leading blanks, a sign and
// digits; anything else ends it. Values beyond 32 bits saturate, which no packet
// can satisfy with children.
long long ArrayLength(std::string_view raw) {
    char buf[kMaxTagText + 1];
    buf[DecodeInto(buf, raw)] = '\0';
    long long n = std::strtoll(buf, nullptr, 10);
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return n;
}

// ---- Reader ------------------------------------------------------------------

struct Reader {
    Reader(std::string_view text) : p(text.data()), end(text.data() + text.size()) {
        WddxPoolStart(&pool, text.size());
    }
    ~Reader() { WddxPoolFinish(&pool); }
    // The values of the tree are placed in shared storage blocks.
    WddxPool pool;
    const char* p;
    const char* end;
    int depth = 0;
    // Items of the arrays being read, innermost last; each array takes its own
    // items off the top when it closes. Shared so arrays allocate nothing until
    // their children are counted.
    std::vector<WddxValuePtr> items;
};

// The element being read and, when its value is wanted, what it has gathered.
struct Open {
    Open(int r, bool w) : row(r), want(w) {}
    int row;
    bool want;
    int children = 0;
    int first_child = -1;
    long long length = 0;           // array: the items wanted
    size_t items_base = 0;          // array: where its items start in Reader::items
    WddxValuePtr value;             // struct being built; the single child of var and data; the packet's data
    WddxStructVar* tail = nullptr;  // struct: last member
};

// Prepares the conversion of a wanted element once its opening tag is read.
bool Begin(Reader& r, Open* el, std::string_view attr) {
    switch (el->row) {
        case kArray:
            el->length = ArrayLength(attr);
            el->items_base = r.items.size();
            // Room for the announced items at once (bounded: the length is the
            // client's word), so the stack does not grow step by step.
            if (el->length > 0) r.items.reserve(r.items.size() + size_t(std::min(el->length, 65536LL)));
            return el->length >= 0;
        case kStruct:
            el->value.reset(WddxPoolValue(&r.pool, WDDX_TYPE_STRUCT, 0));
            return el->value != nullptr;
        case kRecordset:
        case kField:
            return false;  // recognised, but not convertible into values
        default:
            return true;
    }
}

// Whether the child about to be read contributes to the element's value.
bool ChildWanted(const Open& el, int child) {
    switch (el.row) {
        case kArray:
            return el.children < el.length;
        case kStruct:
        case kVar:
        case kData:
            return true;
        case kPacket:
            // The data is the first child, or else the second one.
            return child == kData && (el.children == 0 || (el.children == 1 && el.first_child != kData));
        default:
            return false;
    }
}

// Takes over the value of a wanted child; attr is the child's attribute value.
bool Adopt(Reader& r, Open* el, std::string_view attr, WddxValuePtr child) {
    switch (el->row) {
        case kArray:
            r.items.push_back(std::move(child));
            return true;
        case kStruct: {
            // Members are appended in document order; duplicate names are kept.
            // The name is decoded straight into the member (decoding never grows).
            WddxStructVar* var = WddxPoolMember(&r.pool, attr.size(), child.get());
            if (!var) return false;
            child.release();
            var->name[DecodeInto(var->name, attr)] = '\0';
            (el->tail ? el->tail->next : el->value->data.vars) = var;
            el->tail = var;
            return true;
        }
        default:
            el->value = std::move(child);
            return true;
    }
}

// Converts a wanted element whose closing tag has been read.
bool Finish(Reader& r, Open* el, std::string_view text, std::string_view attr, WddxValuePtr* out) {
    switch (el->row) {
        case kNull:
            out->reset(WddxPoolValue(&r.pool, WDDX_TYPE_NULL, 0));
            break;
        case kBoolean: {
            char buf[kMaxTagText + 1];
            std::string_view value(buf, DecodeInto(buf, attr));
            out->reset(WddxPoolValue(&r.pool, WDDX_TYPE_BOOLEAN, 0));
            if (*out) (*out)->data.boolean = value == "true";
            break;
        }
        case kNumber:
            out->reset(NewNumber(&r.pool, text));
            break;
        case kString:
            out->reset(NewString(&r.pool, text));
            break;
        case kArray: {
            size_t count = r.items.size() - el->items_base;
            if ((long long)count < el->length) return false;
            WddxValuePtr v(WddxPoolArray(&r.pool, count));
            if (!v) return false;
            for (size_t i = 0; i < count; i++)
                v->data.array->items[i] = r.items[el->items_base + i].release();
            r.items.resize(el->items_base);
            *out = std::move(v);
            break;
        }
        case kStruct:
            if (!el->value || !el->value->data.vars) return false;  // an empty struct
            *out = std::move(el->value);
            break;
        case kVar:
        case kData:
        case kPacket:
            *out = std::move(el->value);
            break;
        default:
            return false;
    }
    return *out != nullptr;
}

// Converts a wanted element that came as an empty tag ("<x/>").
bool ConvertEmpty(Reader& r, int row, std::string_view attr, WddxValuePtr* out) {
    Open el(row, true);
    return Begin(r, &el, attr) && Finish(r, &el, {}, attr, out);
}

// Reads the content and the closing tag of an element whose opening tag has
// just been read, checking it against the element table. When `want` is set the
// element's value is built into *out; otherwise it is only checked. False for an
// invalid element or a wanted value that cannot be converted (either makes the
// whole packet fail, so there is no point reading on).
// The common leaf: a string or number whose text runs up to its own plainly
// written closing tag. Read here without the general loop's bookkeeping; the
// checks are the ones that loop makes for this case. False when the element
// does not have this form (the general loop then reads it).
bool ReadPlainLeaf(Reader& r, int row, bool want, WddxValuePtr* out, bool* ok) {
    if ((row != kString && row != kNumber) || r.depth + 1 > kWddxMaxDepth) return false;
    const char* lt = Find(r.p, r.end, '<');
    const Element& info = kElements[row];
    const size_t own = info.name.size() + 3;
    if (!lt || size_t(r.end - lt) < own || lt[1] != '/' || lt[own - 1] != '>' ||
        !SameBytes(lt + 2, info.name.data(), info.name.size()))
        return false;
    std::string_view text(r.p, size_t(lt - r.p));
    r.p = lt + own;
    if (text.empty() && !(info.flags & M)) {
        *ok = false;  // an empty number
    } else if (!want) {
        *ok = true;
    } else {
        out->reset(row == kString ? NewString(&r.pool, text) : NewNumber(&r.pool, text));
        *ok = *out != nullptr;
    }
    return true;
}

bool ParseElement(Reader& r, int row, std::string_view attr, bool want, WddxValuePtr* out) {
    if (bool ok; ReadPlainLeaf(r, row, want, out, &ok)) return ok;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { depth--; }
    } guard{++r.depth};
    if (r.depth > kWddxMaxDepth) return false;
    const Element& info = kElements[row];

    // The text before the first tag belongs to the element; an element that holds
    // an attribute value may have none.
    const char* lt = Find(r.p, r.end, '<');
    if (!lt) return false;
    std::string_view text(r.p, size_t(lt - r.p));
    r.p = lt;
    if (!text.empty() && !info.attr.empty()) return false;

    Open el(row, want);
    if (want && !Begin(r, &el, attr)) return false;
    for (;;) {
        // The element's own closing tag written plainly ("</name>") right at the
        // cursor is taken without the tokenizer, which would read it the same.
        const size_t own = info.name.size() + 3;
        bool own_close = size_t(r.end - r.p) >= own && r.p[0] == '<' && r.p[1] == '/' &&
                         r.p[own - 1] == '>' && SameBytes(r.p + 2, info.name.data(), info.name.size());
        WddxTagToken tok;
        int child = row;
        if (own_close) {
            r.p += own;
            tok.closing = true;
        } else {
            std::string_view rest(r.p, size_t(r.end - r.p));
            if (!WddxNextTag(&rest, &tok)) return false;
            r.p = rest.data();
            child = WddxFindElement(tok.name);
            if (child < 0) return false;
        }

        if (tok.closing && !tok.empty) {
            if (child != row) return false;
            if (!text.empty() && (el.children > 0 || (info.flags & (S | C)))) return false;
            if (text.empty() && el.children == 0 && !(info.flags & M)) return false;
            if ((info.flags & (C | M)) == C && el.children != 1) return false;
            return !want || Finish(r, &el, text, attr, out);
        }

        const Element& cinfo = kElements[child];
        if (!(cinfo.bit & info.children)) return false;
        if (tok.empty && !(cinfo.flags & (E | M))) return false;
        if (el.children > 0 && !(info.flags & S)) return false;
        if ((cinfo.flags & E) && !tok.empty) return false;
        if (!cinfo.attr.empty() && !SameText(tok.attr_name, cinfo.attr)) return false;

        bool child_want = want && ChildWanted(el, child);
        WddxValuePtr value;
        if (tok.empty) {
            if (r.depth >= kWddxMaxDepth) return false;
            if (child_want && !ConvertEmpty(r, child, tok.attr_value, &value)) return false;
        } else if (!ParseElement(r, child, tok.attr_value, child_want, &value)) {
            return false;
        }
        if (child_want && !Adopt(r, &el, tok.attr_value, std::move(value))) return false;
        if (el.children++ == 0) el.first_child = child;
    }
}

// ---- Writer ------------------------------------------------------------------

void AppendInt(std::string* out, long long n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out->append(buf, res.ptr);
}

// depth is the nesting level of the value's own element (the packet's data
// holds its value at level 3).
bool WriteValueAt(std::string* out, const WddxValue* value, int depth) {
    if (!value || depth > kWddxMaxDepth) return false;
    switch (value->type) {
        case WDDX_TYPE_NULL:
            out->append("<null/>");
            return true;
        case WDDX_TYPE_STRING:
            if (!value->data.string) return false;
            out->append("<string>");
            WddxEncodeEntities(out, value->data.string);
            out->append("</string>");
            return true;
        case WDDX_TYPE_NUMBER:
            out->append("<number>");
            AppendInt(out, value->data.number);
            out->append("</number>");
            return true;
        case WDDX_TYPE_ULONG:
            out->append("<number>");
            AppendInt(out, value->data.unumber);
            out->append("</number>");
            return true;
        case WDDX_TYPE_DOUBLE:
            out->append("<number>");
            AppendDouble(out, value->data.dbl);
            out->append("</number>");
            return true;
        case WDDX_TYPE_BOOLEAN:
            out->append(value->data.boolean ? "<boolean value='true'/>" : "<boolean value='false'/>");
            return true;
        case WDDX_TYPE_ARRAY: {
            const WddxArray* a = value->data.array;
            if (!a) return false;
            out->append("<array length='");
            AppendInt(out, a->count);
            out->append("'>");
            for (int32_t i = 0; i < a->count; i++) {
                if (!WriteValueAt(out, a->items[i], depth + 1)) return false;
            }
            out->append("</array>");
            return true;
        }
        case WDDX_TYPE_STRUCT: {
            if (!value->data.vars) return false;
            out->append("<struct>");
            for (const WddxStructVar* var = value->data.vars; var; var = var->next) {
                if (!var->name) return false;
                // The name is coded like string contents, so a name holding a quote
                // or "<" cannot break the attribute; the reader decodes it again.
                out->append("<var name='");
                WddxEncodeEntities(out, var->name);
                out->append("'>");
                if (!WriteValueAt(out, var->value, depth + 2)) return false;
                out->append("</var>");
            }
            out->append("</struct>");
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// ---- Public interface -----------------------------------------------------------

int WddxFindElement(std::string_view name) {
    // The one candidate row follows from the length and a letter or two; a full
    // compare confirms it.
    if (name.empty()) return kRoot;
    switch (name[0]) {
        case 'a':
            return Is(name, "array") ? kArray : -1;
        case 'b':
            return Is(name, "boolean") ? kBoolean : -1;
        case 'c':
            return Is(name, "comment") ? kComment : -1;
        case 'd':
            return Is(name, "data") ? kData : -1;
        case 'f':
            return Is(name, "field") ? kField : -1;
        case 'h':
            return Is(name, "header") ? kHeader : -1;
        case 'n':
            return Is(name, "number") ? kNumber : Is(name, "null") ? kNull : -1;
        case 'r':
            return Is(name, "recordset") ? kRecordset : -1;
        case 's':
            return Is(name, "string") ? kString : Is(name, "struct") ? kStruct : -1;
        case 'v':
            return Is(name, "var") ? kVar : -1;
        case 'w':
            return Is(name, "wddxPacket") ? kPacket : -1;
        default:
            return -1;
    }
}

int WddxFindElementByBit(unsigned bit) {
    for (int row = 0; row < kRowCount; row++) {
        if (kElements[row].bit == bit) return row;
    }
    return -1;
}

bool WddxNextTag(std::string_view* rest, WddxTagToken* token) {
    const char* p = rest->data();
    const char* end = p + rest->size();
    p = Find(p, end, '<');
    if (!p) return false;
    p++;
    WddxTagToken t;
    if (p < end && *p == '/') {
        t.closing = true;
        p++;
    }
    const char* name = p;
    while (p < end && !kNameEnds.ends[static_cast<unsigned char>(*p)])
        p++;
    if (p == end || size_t(p - name) >= kMaxTagText) return false;
    t.name = std::string_view(name, size_t(p - name));

    if (t.name.ends_with('/') || t.closing) {
        // "<null/>" is an empty tag; a closing tag ends at its ">".
        if (t.name.ends_with('/')) {
            t.name.remove_suffix(1);
            t.closing = t.empty = true;
        }
        const char* gt = Find(p, end, '>');
        if (!gt) return false;
        p = gt + 1;
    } else {
        while (p < end && IsSpace(*p))
            p++;
        if (p == end) return false;
        if (*p == '>') {
            p++;
        } else if (*p == '/' && p + 1 < end && p[1] == '>') {
            t.closing = t.empty = true;
            p += 2;
        } else {
            // The first attribute: name, "=", and a quoted value. Further
            // attributes are passed over up to the tag's ">".
            const char* an = p;
            while (p < end && *p != '=' && *p != '>' && *p != '/' && !IsSpace(*p))
                p++;
            if (p == end || size_t(p - an) >= kMaxTagText) return false;
            t.attr_name = std::string_view(an, size_t(p - an));
            while (p < end && IsSpace(*p))
                p++;
            if (p < end && *p == '=') {
                p++;
                while (p < end && IsSpace(*p))
                    p++;
                if (p == end) return false;
                const char* av;
                const char* ae;
                if (*p == '\'' || *p == '"') {
                    av = p + 1;
                    ae = Find(av, end, *p);
                    if (!ae) return false;
                    p = ae + 1;
                } else {
                    av = p;
                    while (p < end && *p != '>' && *p != '/' && !IsSpace(*p))
                        p++;
                    ae = p;
                }
                if (size_t(ae - av) >= kMaxTagText) return false;
                t.attr_value = std::string_view(av, size_t(ae - av));
            }
            const char* gt = Find(p, end, '>');
            if (!gt) return false;
            if (gt > p && gt[-1] == '/') t.closing = t.empty = true;
            p = gt + 1;
        }
    }
    *token = t;
    *rest = std::string_view(p, size_t(end - p));
    return true;
}

WddxValue* WddxParsePacket(std::string_view text) {
    if (!text.data() || std::memchr(text.data(), '\0', text.size())) return nullptr;
    try {
        Reader r(text);
        for (;;) {
            WddxTagToken tok;
            std::string_view rest(r.p, size_t(r.end - r.p));
            if (!WddxNextTag(&rest, &tok)) return nullptr;
            r.p = rest.data();
            int row = WddxFindElement(tok.name);
            if (row < 0) continue;  // the XML declaration, the document type, comments
            if (row != kPacket || tok.closing || tok.attr_name != kElements[kPacket].attr) return nullptr;
            WddxValuePtr value;
            if (!ParseElement(r, kPacket, tok.attr_value, true, &value)) return nullptr;
            return value.release();
        }
    } catch (const std::bad_alloc&) {
        return nullptr;  // the reader's item stack could not grow
    }
}

WddxValue* WddxParsePacket(const char* text) {
    if (!text) return nullptr;
    return WddxParsePacket(std::string_view(text));
}

void WddxEncodeEntities(std::string* out, std::string_view text) {
    // One pass sizes the coded text, so it is written in place without growing
    // step by step; a text without such characters is appended whole.
    size_t grows = EntityGrowth(text);
    if (grows == 0) {
        out->append(text);
        return;
    }
    size_t at = out->size();
    out->resize(at + text.size() + grows);
    char* w = out->data() + at;
    for (char c : text) {
        if (!kEntities.grows[static_cast<unsigned char>(c)]) {
            *w++ = c;
            continue;
        }
        std::string_view code = EntityFor(c);
        std::memcpy(w, code.data(), code.size());
        w += code.size();
    }
}

std::string WddxEncodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    WddxEncodeEntities(&out, text);
    return out;
}

bool WddxDecodeEntities(std::string* out, std::string_view text) {
    if (!text.empty() && std::memchr(text.data(), '\0', text.size())) return false;
    size_t at = out->size();
    out->resize(at + text.size());
    out->resize(at + DecodeInto(out->data() + at, text));
    return true;
}

bool WddxWriteValue(std::string* out, const WddxValue* value) {
    try {
        return WriteValueAt(out, value, 3);
    } catch (const std::bad_alloc&) {
        return false;  // the output could not grow
    }
}

bool WddxSerializePacket(const WddxValue* value, const char* comment, std::string* out) {
    try {
        // Room for a typical answer at once, so the text does not grow step by step.
        out->clear();
        out->reserve(1024);
        out->append(
            "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'>"
            "<wddxPacket version='1.0'>");
        if (comment) {
            out->append("<header><comment>").append(comment).append("</comment></header>");
        } else {
            out->append("<header/>");
        }
        out->append("<data>");
        if (!WddxWriteValue(out, value)) return false;
        out->append("</data></wddxPacket>");
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
