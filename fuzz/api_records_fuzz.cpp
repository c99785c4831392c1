// Fuzz target of the WDDX forms of the API records. Every input that reads as a
// packet goes to every In converter, as the root value and as each member of a
// root struct; what a converter builds is written back through its Out form
// where one exists and then released, so the leak check sees every path.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/zanbconfig.h"
#include "api/zanbfree.h"
#include "api/zanbwddx.h"
#include "wddx/wddxpacket.h"

namespace {

// Runs one value through the converters. Each pointer starts null and is released whether or not
// its converter succeeded, so a list left half built by a failure is freed too.
void Convert(WddxValue* value, WddxValue* result, WddxValue* out) {
    DiagSgList* diag = nullptr;
    if (diagSgListWddx2Zanb(&diag, value, result)) diagSgListZanb2Wddx(out, diag);
    freeDiagSgEntries(&diag);

    DiagSgListExt* ext = nullptr;
    if (diagSgListWddx2ZanbExt(&ext, value, result)) diagSgListZanb2WddxExt(out, ext);
    if (ext) zanbFreeDiagSgListExt(ext);

    // One pointer serves both password forms in turn, so the first list is released before the
    // second converter runs. Each is written back through the other's Out form.
    FswPswList* words = nullptr;
    if (fswPswListWddx2Zanb(&words, value, result)) fswMultPswListZanb2Wddx(out, words);
    freeFswPswEntries(&words);
    if (fswMultPswListWddx2Zanb(&words, value, result)) fswPswListZanb2Wddx(out, words);
    freeFswPswEntries(&words);

    NettoDataChunk* chunks = nullptr;
    int count = 0;
    if (NettoDataWddx2Zanb(&chunks, &count, value, result) && count > 0) {
        // The Out form needs the number of items in each chunk, which the In form does not return.
        // The loop tallies it from the linked lists: a chunk with three items gets 3.
        auto* items = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
        for (int i = 0; items && i < count; i++)
            for (const NettoDataItem* item = chunks[i].DataList; item; item = item->next)
                items[i]++;
        if (items) NettoDataZanb2Wddx(out, chunks, items, count);
        std::free(items);
    }
    // Stands outside the condition so that chunks from a failed conversion, or with a count of 0,
    // are released as well.
    freeNettoDataChunks(chunks, count);

    JobList* jobs = nullptr;
    if (JobListWddx2Zanb(&jobs, value, result)) JobListZanb2Wddx(out, jobs);
    freeJobEntries(&jobs);

    // The converters from here to the SGBD list are run only to build and release, so their
    // results are ignored.
    JobParamList* params = nullptr;
    jobParamListWddx2Zanb(&params, value, result);
    freeJobParamEntries(&params);
    AswList* asws = nullptr;
    aswListWddx2Zanb(&asws, value, result);
    freeAswEntries(&asws);
    SgReplacementList* replacements = nullptr;
    SgReplacementListWddx2Zanb(&replacements, value, result);
    freeSgReplacementEntries(&replacements);
    PlosaDataList* plosa = nullptr;
    plosaDataListWddx2Zanb(&plosa, value, result);
    freePlosaDataEntries(&plosa);
    SgCIList* sgci = nullptr;
    sgCIListWddx2Zanb(&sgci, value, result);
    freeSgCIEntries(&sgci);
    FswPswLists* lists = nullptr;
    fswPswListsWddx2Zanb(&lists, value, result);
    freeFswPswListsEntries(&lists);
    char** sgbd = nullptr;
    SgbdListWddx2Zanb(&sgbd, value, result);
    // The array's length is taken from the input value again, so that value must still be
    // unchanged here.
    freeSgbdArray(&sgbd, WddxGetArrayLength(value));

    uint8_t time[5] = {};
    if (SystemTimeWddx2Zanb(time, value, result)) SystemTimeZanb2Wddx(out, time);

    // Written back without checking the converter's result, so a partly filled configuration
    // reaches the Out form too.
    ConfigList settings{};
    ConfigListWddx2Zanb(value, &settings, result);
    ConfigListZanb2Wddx(&settings, out);
    zanbFreeConfiguration(&settings);

    ZANBCARDATA car{};
    if (carDataWddx2Zanb(&car, value, result)) carDataZanb2Wddx(out, &car);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WddxValuePtr root(WddxParsePacket(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (!root) return 0;
    // Both structs are shared by every Convert call for this input, so Out forms also meet what
    // earlier calls left there.
    WddxValuePtr result(WddxNewStruct());
    WddxValuePtr out(WddxNewStruct());
    Convert(root.get(), result.get(), out.get());
    // Goes one level deep: members of nested structs are not visited on their own.
    if (WddxGetType(root.get()) == WDDX_TYPE_STRUCT) {
        for (WddxStructVar* m = root->data.vars; m; m = m->next) {
            Convert(m->value, result.get(), out.get());
            int count = 0;
            uint8_t* bytes = nullptr;
            // This converter looks its value up by name in the parent struct, so it gets the root
            // and not the member, and cannot be part of Convert.
            if (byteArrayWddx2Zanb(root.get(), m->name, &count, &bytes, result.get()))
                byteArrayZanb2Wddx(count, bytes, out.get(), m->name);
            std::free(bytes);
        }
    }
    // Serialising walks everything the Out forms built; the text itself is discarded.
    std::string packet;
    WddxSerializePacket(out.get(), nullptr, &packet);
    return 0;
}
