// WDDX packet text helpers: trimming, pretty printing for the log, comment stripping.
#include "common/wddxutil.h"

#include <algorithm>
#include <cstring>

#include "common/prglog.h"
#include "common/str.h"

namespace {

const char kLogModule[] = "common/wddxutil";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Trims s[0..n) in place and returns the new length, or -1 for a "<" without a
// ">" after it (checked first, so a refused text is left as it was). Every byte
// is moved at most once: the text is compacted behind a write position.
long Trim(char* s, size_t n) {
    const char* last_lt = static_cast<const char*>(memrchr(s, '<', n));
    const char* last_gt = static_cast<const char*>(memrchr(s, '>', n));
    if (last_lt && (!last_gt || last_gt < last_lt)) {
        LOG_NUM(LOG_ERROR, "failed seeking for end of tag character", -1);
        return -1;
    }
    size_t w = 0;
    bool keep = false;  // whether white space after the last tag is content
    for (size_t r = 0; r < n;) {
        if (s[r] == '<') {
            size_t end = size_t(static_cast<const char*>(std::memchr(s + r, '>', n - r)) - s) + 1;
            size_t inner = end - r - 2;
            keep = inner <= 6 && std::memcmp(s + r + 1, "string", inner) == 0;
            std::memmove(s + w, s + r, end - r);
            w += end - r;
            r = end;
        } else if (!keep && IsSpace(s[r])) {
            r++;
        } else {
            s[w++] = s[r++];
        }
    }
    return long(w);
}

// Whether the n bytes at s are "string" or a beginning of it (n may be 0).
bool StartsTheWordString(const char* s, size_t n) {
    static const char kWord[] = "string";
    if (n > sizeof kWord - 1) return false;
    for (size_t i = 0; i < n; i++)
        if (s[i] != kWord[i]) return false;
    return true;
}

}  // namespace

bool WddxNeedsTrim(std::string_view text) {
    // Runs on every call's packet before it is read: tags and texts are a few
    // bytes long and are scanned in line.
    const char* p = text.data();
    const char* end = p + text.size();
    bool keep = false;  // as in Trim: white space after a "<string>" tag is content
    while (p < end) {
        if (*p == '<') {
            const char* gt = StrFindByte(p, end, '>');
            if (!gt) return true;  // the trimming reports it
            keep = StartsTheWordString(p + 1, size_t(gt - p - 1));
            p = gt + 1;
            continue;
        }
        // Text up to the next tag: white space in it is removed unless kept.
        if (keep) {
            const char* lt = StrFindByte(p, end, '<');
            p = lt ? lt : end;
            continue;
        }
        for (; p < end && *p != '<'; p++)
            if (IsSpace(*p)) return true;
    }
    return false;
}

int TrimWddxStr(std::string* text) {
    long n = Trim(text->data(), text->size());
    if (n < 0) return -1;
    text->resize(size_t(n));
    return 0;
}

int TrimWddxStr(char* text) {
    long n = Trim(text, std::strlen(text));
    if (n < 0) return -1;
    text[n] = '\0';
    return 0;
}

int FormatWddxString(std::string_view text, std::string* out, size_t size) {
    out->clear();
    out->reserve(std::min(size, text.size() * 2));
    long depth = 0;
    bool last_plain_close = false;  // the last tag ended by a plain ">" was a closing tag
    bool closing = false;           // the current tag is a closing tag
    for (size_t i = 0; i < text.size(); i++) {
        size_t need = 3 + 4 * size_t(std::max(depth, 0L));
        size_t room = size > out->size() ? size - out->size() : 0;
        if (room <= need) {
            LOG_NUM(LOG_ERROR,
                    "buffer too small for storing formated result, missing bytes =", long(need + 1 - room));
            return -80;
        }
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') continue;
        if (c == '<') {
            if (next == '?' || next == '!') {
                if (!out->empty()) out->push_back('\n');
                closing = false;
            } else if (next == '/') {
                if (last_plain_close) {
                    out->push_back('\n');
                    out->append(4 * size_t(std::max(depth - 1, 0L)), ' ');
                }
                depth--;
                closing = true;
            } else {
                out->push_back('\n');
                out->append(4 * size_t(std::max(depth, 0L)), ' ');
                depth++;
                closing = false;
            }
        } else if (c == '/' && next == '>') {
            depth--;
        } else if (c == '>' && (i == 0 || text[i - 1] != '/')) {
            last_plain_close = closing;
        }
        out->push_back(c);
    }
    return 0;
}

int StripXmlComments(std::string_view text, std::string* out, size_t size) {
    out->clear();
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (text[i] == '<') {
            std::string_view rest = text.substr(i);
            if (rest == "<" || rest == "<!" || rest == "<!-") {
                LOG_NUM(LOG_ERROR, "input XML data is not wellformed", -412);
                return -412;
            }
            if (rest.starts_with("<!--")) {
                size_t close = text.find("-->", i + 4);
                if (close == std::string_view::npos) {
                    LOG_NUM(LOG_ERROR, "input XML data is not wellformed", -412);
                    return -412;
                }
                i = close + 3;
                continue;
            }
        }
        if (out->size() + 1 >= size) {
            LOG_NUM(LOG_ERROR, "destination buffer too small, size =", long(size));
            return -80;
        }
        out->push_back(text[i++]);
    }
    return 0;
}

int DoLogWddxStr(int level, std::string_view text) {
    if (level != LOG_PROG && level < GetLogThreshold()) return 0;
    if (text.empty()) {
        LOG_STR(LOG_ERROR, "<empty WDDX stream>", "");
        return 0;
    }
    std::string pretty;
    std::string_view shown;
    if (FormatWddxString(text, &pretty, 4 * text.size()) == 0) {
        shown = pretty;
    } else {
        LOG_STR(LOG_ERROR, "failed pretty printing WDDX result string", "ERROR_MEMSIZE");
        shown = text;
    }
    WithLogStream([&](FILE* stream) {
        std::fputs("\n\n", stream);
        std::fwrite(shown.data(), 1, shown.size(), stream);
    });
    return 0;
}
