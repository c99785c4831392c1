// Line reading for the list text files (see listfile.h).
#include "coding/cdh/listfile.h"

#include <cstring>
#include <vector>

#include "coding/base/recio.h"

namespace {

// Consumes a line end ("\n" or "\r\n") when one comes next; else the position stays.
void SkipLineEnd(FILE* f) {
    long pos = recFtell(f);
    int c = recFgetc(f);
    if (c == '\n' || (c == '\r' && recFgetc(f) == '\n')) return;
    if (c != EOF) recFseek(f, pos, SEEK_SET);
}

// Cuts the text at its first CR or LF, as recFgets does.
void CutAtLineEnd(std::string* text) {
    size_t end = text->find_first_of("\r\n");
    if (end != std::string::npos) text->resize(end);
}

}  // namespace

bool ListFileReadLine(FILE* f, std::string* line) {
    line->clear();
    char buf[256];
    bool any = false;
    while (fgets(buf, sizeof buf, f)) {
        any = true;
        size_t n = strlen(buf);
        line->append(buf, n);
        if (n > 0 && buf[n - 1] == '\n') break;
    }
    CutAtLineEnd(line);
    return any && !ferror(f);  // the head of a line that failed is no line
}

bool ListFileReadHead(FILE* f, size_t max, std::string* line) {
    if (!ListFileReadLine(f, line)) return false;
    if (line->size() > max) line->resize(max);
    return true;
}

bool ListFileReadPiece(FILE* f, size_t max, std::string* piece) {
    char small[64];
    std::vector<char> big;
    char* buf = small;
    if (max + 1 > sizeof small) {
        big.resize(max + 1);
        buf = big.data();
    }
    if (!fgets(buf, int(max + 1), f)) {
        piece->clear();
        return false;
    }
    piece->assign(buf);
    // A full piece without its line end: the line end that follows belongs to it.
    if (piece->size() == max && piece->back() != '\n') {
        if (piece->back() == '\r') {
            int c = recFgetc(f);
            if (c != '\n' && c != EOF) ungetc(c, f);
        } else {
            SkipLineEnd(f);
        }
    }
    CutAtLineEnd(piece);
    return true;
}
