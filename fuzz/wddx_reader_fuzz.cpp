// Fuzz target of the WDDX packet reader. Every input is read as a packet, as a
// trimmed packet, and run through the pretty printer and the comment stripper;
// every tree read is written again and must read back as the same tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/prglog.h"
#include "common/wddxutil.h"
#include "wddx/wddxpacket.h"

namespace {

bool IsNumber(int type) {
    return type == WDDX_TYPE_NUMBER || type == WDDX_TYPE_ULONG || type == WDDX_TYPE_DOUBLE;
}

// Whether two trees hold the same values. Doubles are written with six
// significant digits and may read back as integers, so any number matches them.
bool SameTree(const WddxValue* a, const WddxValue* b) {
    if (a->type == WDDX_TYPE_DOUBLE || b->type == WDDX_TYPE_DOUBLE)
        return IsNumber(a->type) && IsNumber(b->type);
    if (a->type != b->type) return false;
    switch (a->type) {
        case WDDX_TYPE_STRING:
            return std::strcmp(a->data.string, b->data.string) == 0;
        case WDDX_TYPE_NUMBER:
            return a->data.number == b->data.number;
        case WDDX_TYPE_ULONG:
            return a->data.unumber == b->data.unumber;
        case WDDX_TYPE_BOOLEAN:
            return (a->data.boolean != 0) == (b->data.boolean != 0);
        case WDDX_TYPE_ARRAY: {
            if (WddxGetArrayLength(a) != WddxGetArrayLength(b)) return false;
            for (int i = 0; i < WddxGetArrayLength(a); i++) {
                if (!SameTree(WddxGetArrayItem(a, i), WddxGetArrayItem(b, i))) return false;
            }
            return true;
        }
        case WDDX_TYPE_STRUCT: {
            const WddxStructVar* x = a->data.vars;
            const WddxStructVar* y = b->data.vars;
            for (; x && y; x = x->next, y = y->next) {
                if (std::strcmp(x->name, y->name) != 0 || !SameTree(x->value, y->value)) return false;
            }
            return !x && !y;
        }
        default:
            return true;
    }
}

// Whether every member name, once coded, still fits the reader's limit on
// attribute values (a name the reader took raw, such as "a<b", grows when coded).
bool NamesFit(const WddxValue* v) {
    if (v->type == WDDX_TYPE_ARRAY) {
        for (int i = 0; i < WddxGetArrayLength(v); i++) {
            if (!NamesFit(WddxGetArrayItem(v, i))) return false;
        }
    } else if (v->type == WDDX_TYPE_STRUCT) {
        for (const WddxStructVar* var = v->data.vars; var; var = var->next) {
            if (WddxEncodeEntities(var->name).size() >= 100 || !NamesFit(var->value)) return false;
        }
    }
    return true;
}

void CheckRoundTrip(const WddxValue* tree) {
    std::string text;
    if (!WddxSerializePacket(tree, "fuzz", &text)) std::abort();  // every tree read can be written
    WddxValuePtr again(WddxParsePacket(text));
    if (!NamesFit(tree)) return;
    if (!again || !SameTree(tree, again.get())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetLogThreshold(LOG_NONE), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);

    WddxValuePtr tree(WddxParsePacket(std::string_view(text)));
    if (tree) CheckRoundTrip(tree.get());

    std::string trimmed = text;
    if (TrimWddxStr(&trimmed) == 0) {
        WddxValuePtr t(WddxParsePacket(std::string_view(trimmed)));
        if (t) CheckRoundTrip(t.get());
    }

    std::string out;
    FormatWddxString(text, &out, 4 * text.size());
    StripXmlComments(text, &out, text.size() + 1);
    return 0;
}
