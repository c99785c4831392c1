// The vehicle's ASWs, an ECU's net data and FSW/PSW lists read and coded.
#include "api/zanbnetto.h"

#include <cstdlib>
#include <cstring>

#include "api/zanbcode.h"
#include "api/zanbfree.h"
#include "api/zanbfswpsw.h"
#include "api/zanbrec.h"
#include "api/zanbtrace.h"
#include "coding/cdh/cdhdata.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

// The header's extern declaration, included above, gives this constant external linkage. Without
// it a const array at namespace scope would be local to this file and other users would not link.
const char kZanbNettoWorkFile[] = "nd_code.trc";

namespace {

// Mode bits of a net-data piece.
constexpr int kWidthMask = 0x07;
// The flags sit above the width bits and combine with them: mode 0x1A is 0x10 + 0x08 + 0x02, a
// two-byte width with the high byte first and the address-mode flag set.
constexpr int kMsbFirst = 0x08;
constexpr int kAdrMode = 0x10;
// Refused whatever the width: mode 0x22 has the supported width 2, yet this bit alone turns the
// piece down.
constexpr int kMaskedPiece = 0x20;
// The most words coapiGetNettoData hands out per piece.
constexpr int kWordsPerPiece = 16;

}  // namespace

// ---- ASWs ------------------------------------------------------------------

int zanbCollectAsws(ZanbFrame& frame, AswList** list, int* count) {
    // The list grows here and reaches *list only when complete, so a failing read leaves the
    // caller's pointer as it was.
    ZanbListBuilder<AswList> asws;
    *count = 0;
    std::string name;
    // first is 1 on the first pass, which starts the library's enumeration anew, and 0 on each
    // later pass, which continues it.
    for (int first = 1;; first = 0) {
        if (frame.Coapi(__LINE__, "coapiGetAswAscii", zanbTraceFormatArgs("b", {{"First", first}}),
                        first ? "coapiGetAswAscii( TRUE, aswname )" : "coapiGetAswAscii( FALSE, aswname )",
                        [&] { return coapiGetAswAscii(first, &name); })) {
            // Entries taken before the failure are given back here, and the count, which rose with
            // each of them, returns to 0.
            freeAswEntries(&asws.first);
            *count = 0;
            return frame.code();
        }
        // An empty name marks the end and is tested before an entry is appended, so the list holds
        // no blank entry.
        if (name.empty()) break;
        AswList* entry = asws.Append();
        // The name is duplicated because the next pass overwrites the string. A failed entry and a
        // failed copy share one exit, which also releases the entry just linked without a name.
        if (!entry || !(entry->AswName = strdup(name.c_str()))) {
            freeAswEntries(&asws.first);
            *count = 0;
            return frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
        }
        ++*count;
    }
    *list = asws.first;
    return 0;
}

// Sets the series and the vehicle's identity in the coding library first, then collects the ASWs
// that result. *aswlist is written only after a complete collection, while *Count, which may be
// NULL, is already 0 once the arguments are accepted.
int32_t zanbReadAsw(const ZANBCARDATA* CarData, uint32_t dwMode, AswList** aswlist, int32_t* Count) {
    ZanbFrame frame("zanbReadAsw()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@upp", {{"CarData", CarData},
                                                 {"dwMode", dwMode},
                                                 {"aswlist", static_cast<const void*>(aswlist)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    if (!aswlist) return frame.Refuse(__LINE__, "'aswlist' is <NULL>.");
    if (Count) *Count = 0;
    std::string gm, sa, vn;
    // The series is set before the vehicle's data, and the first step that fails stops the chain.
    // gm, sa and vn merely receive what the second step hands back; nothing below reads them.
    if (zanbSetSeriesSteps(frame, CarData->Br, "CarData->Br", CarData->FgNr, 1) ||
        zanbSetVehicleAswSteps(frame, CarData, "New", &gm, &sa, &vn))
        return frame.Leave(__LINE__);
    // Any other dwMode value skips this block and gives just the ASWs that follow from the vehicle
    // record, without starting the runtime.
    if (dwMode == ZANB_ASW_WITH_SGVT) {
        // The coding indices of every ECU of the series, read from the vehicle.
        frame.CoapiPlain(__LINE__, "coapiClearCILesenErfolgt", [] {
            coapiClearCILesenErfolgt();
            // The constant 0 tells the frame that this step has no failure of its own.
            return 0;
        });
        if (zanbStartRuntime(frame, __LINE__) ||
            frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"Sg", ""}}),
                        "coapiGetAswFromSgvt( \"\" )", [] { return coapiGetAswFromSgvt(""); }))
            return frame.Leave(__LINE__);
    }
    AswList* list = nullptr;
    int count = 0;
    // A failure is already recorded in the frame, so it needs no branch of its own: the Leave
    // below reports it.
    if (zanbCollectAsws(frame, &list, &count) == 0) {
        *aswlist = list;
        if (Count) *Count = count;
    }
    return frame.Leave(__LINE__);
}

// ---- Net data read from an ECU -----------------------------------------------

int zanbNettoChunkFromPiece(const ZanbNettoPiece& piece, NettoDataChunk* chunk) {
    const int width = piece.mode & kWidthMask;
    // The negative count must be ruled out before the cast, where it would turn into a huge
    // unsigned number. The size check keeps the loop below inside the data: 2 words of width 2
    // need 4 bytes, so a piece with 2 bytes is refused.
    if ((width != 1 && width != 2) || (piece.mode & kMaskedPiece) || piece.count < 0 ||
        piece.data.size() < static_cast<size_t>(piece.count) * width)
        return ZANB_ERR_NOT_SUPPORTED;
    // Built locally and copied out at the end, so every failing return leaves *chunk alone. The
    // zeroed DataList also makes a piece of 0 words a chunk with an empty list.
    NettoDataChunk out{};
    out.Address = piece.address;
    out.ItemLen = static_cast<uint8_t>(width);
    out.MsbFirst = (piece.mode & kMsbFirst) ? 1 : 0;
    out.AdrMode = (piece.mode & kAdrMode) ? 1 : 0;
    // tail points at the link to be filled next, first the list head, then the last item's next.
    // This keeps the words in order without a special case for the first one.
    NettoDataItem** tail = &out.DataList;
    for (int k = 0; k < piece.count; ++k) {
        // The zeroed memory ends the list at the newest item and leaves the value field of the
        // other width at 0.
        auto* item = static_cast<NettoDataItem*>(std::calloc(1, sizeof(NettoDataItem)));
        if (!item) {
            // The items linked so far hang on the local chunk, which no caller will see, so they
            // must be freed here.
            freeNettoDataItemList(&out.DataList);
            return ZANB_ERR_SYSTEM;
        }
        // Word k starts k * width bytes in: for width 2, word 3 begins at byte 6.
        const uint8_t* bytes = piece.data.data() + k * width;
        // Words are put together by shifts, so the result does not depend on the host's byte
        // order. The bytes 1, 2 give 2 * 256 + 1 = 513 with the low byte first and 1 * 256 + 2 =
        // 258 with the high byte first.
        if (width == 1)
            item->ByteValue = bytes[0];
        else
            item->WordValue = out.MsbFirst ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                                           : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
        *tail = item;
        tail = &item->next;
    }
    *chunk = out;
    return 0;
}

// Takes pieces until the library gives an empty one. The reading position is kept in the library,
// so without the reset a table already walked by another call would not be read from its start.
int zanbCollectNettoChunks(ZanbFrame& frame, std::vector<NettoDataChunk>* chunks) {
    frame.CoapiPlain(__LINE__, "CDHResetApiJobData", [] {
        CDHResetApiJobData();
        return 0;
    });
    for (;;) {
        // Declared inside the loop so that no bytes, count or mode of the previous piece can carry
        // over into the next.
        ZanbNettoPiece piece;
        uint32_t mask = 0;
        zanbTrace(ZANB_TRACE_INFO, "COAPI", "\n\tCalling CoAPI function 'coapiGetNettoData()'.", __FILE__,
                  frame.function(), __LINE__);
        // The limit of 16 words applies to one piece, not to the whole table; the loop asks again
        // until nothing is left.
        if (frame.Coapi(__LINE__, "coapiGetNettoData",
                        zanbTraceFormatArgs("i", {{"MaxWords", kWordsPerPiece}}),
                        "coapiGetNettoData( &Address_new, &Mask, c_Nettodata, &NrOfWords, &Mode, 16 )", [&] {
                            return coapiGetNettoData(&piece.address, &mask, &piece.data, &piece.count,
                                                     &piece.mode, kWordsPerPiece);
                        }))
            return frame.code();
        // The mask goes no further than this trace line; whether a piece counts as masked is
        // decided by the bit in its mode.
        frame.CoapiResultLine(__LINE__, "coapiGetNettoData",
                              zanbTraceFormatArgs("llii", {{"Address_new", piece.address},
                                                           {"Mask", mask},
                                                           {"NrOfWords", piece.count},
                                                           {"Mode", piece.mode}}));
        // The end is tested before the conversion. A closing piece with mode 0 would have width 0
        // there and be refused as unsupported.
        if (piece.count == 0) return 0;
        NettoDataChunk chunk{};
        if (int rc = zanbNettoChunkFromPiece(piece, &chunk); rc != 0)
            return frame.Fail(__LINE__, "ZANB", rc,
                              zanbFormat("Net data of mode 0x%02X are not supported.", piece.mode));
        // The copy is shallow: the vector's element now owns the items, but destroying the vector
        // does not free them. Whoever holds the vector must free each DataList or hand it on.
        chunks->push_back(chunk);
    }
}

// Allocates both arrays before any output is written, so running out of memory changes neither the
// outputs nor the chunks, and the caller can still free the items.
int zanbHandOutNettoChunks(ZanbFrame& frame, std::vector<NettoDataChunk>& chunks, NettoDataChunk** Nettodata,
                           int32_t** DataCount, int32_t* NumNettoData) {
    // The outputs stay as the caller prepared them; zanbReadNettoDataFromSg has set them to NULL,
    // NULL and 0 by then.
    if (chunks.empty()) return 0;
    auto* array = static_cast<NettoDataChunk*>(std::calloc(chunks.size(), sizeof(NettoDataChunk)));
    auto* counts = static_cast<int32_t*>(std::calloc(chunks.size(), sizeof(int32_t)));
    // Either allocation may have succeeded alone. Freeing both is right in each case, since free
    // accepts NULL.
    if (!array || !counts) {
        std::free(array);
        std::free(counts);
        return frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Copies the list pointer, not the items, so array and vector share them until the vector
        // is cleared below.
        array[i] = chunks[i];
        for (const NettoDataItem* item = chunks[i].DataList; item; item = item->next)
            ++counts[i];
    }
    *Nettodata = array;
    *DataCount = counts;
    *NumNettoData = static_cast<int32_t>(chunks.size());
    chunks.clear();  // the items belong to the caller's array now
    return 0;
}

// Has the library read the ECU's net data into its own table, collects the table as chunks and
// turns them into C arrays for the caller. The library finds the ECU by CBD and Br, the two values
// passed to it.
int32_t zanbReadNettoDataFromSg(const char* Br, const char* Sg, const char* CBD, NettoDataChunk** Nettodata,
                                int32_t** DataCount, int32_t* NumNettoData) {
    ZanbFrame frame("zanbReadNettoDataFromSg()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sss", {{"Br", Br}, {"Sg", Sg}, {"CBD", CBD}}), kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"Sg", Sg}, {"CBD", CBD}})) return frame.code();
    if (!Nettodata) return frame.Refuse(__LINE__, "'Nettodata' is <NULL>.");
    if (!DataCount) return frame.Refuse(__LINE__, "'DataCount' is <NULL>.");
    // The outputs are cleared only after all three pointers are checked, so a refused call writes
    // to none of them, while a failure in a later step leaves them empty.
    if (!NumNettoData) return frame.Refuse(__LINE__, "'NumNettoData' is <NULL>.");
    *Nettodata = nullptr;
    *DataCount = nullptr;
    *NumNettoData = 0;
    std::vector<NettoDataChunk> chunks;
    // Each step needs the one before it: the runtime, then the series, then the read that fills
    // the table, then the collection. The first failure skips the rest.
    if (zanbStartRuntime(frame, __LINE__) || zanbSetSeriesSteps(frame, Br, "Br", nullptr, 0) ||
        frame.Coapi(
            __LINE__, "coapiReadNettoDataFromSg", zanbTraceFormatArgs("ss", {{"CBD", CBD}, {"Br", Br}}),
            "coapiReadNettoDataFromSg( CBD, Br )", [&] { return coapiReadNettoDataFromSg(CBD, Br); }) ||
        zanbCollectNettoChunks(frame, &chunks)) {
        // The collection may have stopped halfway with chunks already taken. When an earlier step
        // failed, the vector is empty and the loop does nothing.
        for (NettoDataChunk& chunk : chunks)
            freeNettoDataItemList(&chunk.DataList);
        return frame.Leave(__LINE__);
    }
    // Only a failed hand-out leaves items in the vector; after a successful one it is empty and
    // the items are the caller's.
    if (zanbHandOutNettoChunks(frame, chunks, Nettodata, DataCount, NumNettoData))
        for (NettoDataChunk& chunk : chunks)
            freeNettoDataItemList(&chunk.DataList);
    return frame.Leave(__LINE__);
}

// ---- Net data written into an ECU --------------------------------------------

namespace {

// The line of one chunk of the net-data list file; empty for a chunk of
// another item width.
std::string NettoLine(const NettoDataChunk& chunk) {
    if (chunk.ItemLen != 1 && chunk.ItemLen != 2) return "";
    // The count stands before the items in the line but is known only after the walk, so the items
    // are gathered in a separate string. A chunk without items gives a count of 0000 and no
    // values.
    int count = 0;
    std::string items;
    for (const NettoDataItem* item = chunk.DataList; item; item = item->next, ++count)
        items +=
            chunk.ItemLen == 1 ? zanbFormat(",%02X", item->ByteValue) : zanbFormat(",%04X", item->WordValue);
    return zanbFormat("B %08X,%04X", chunk.Address, count) + items + "\r\n";
}

}  // namespace

// Builds the whole text in memory before touching the file. It opens a frame of its own, so a
// function that calls it has to carry a failure over into its own frame, as zanbCodeSgByNettoData
// does.
int zanbTraceNettoDataToFile(const char* fqFileName, const NettoDataChunk* Nettodata, int NettodataCount) {
    ZanbFrame frame("zanbTraceNettoDataToFile()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("spi", {{"fqFileName", fqFileName},
                                                {"Nettodata", static_cast<const void*>(Nettodata)},
                                                {"NettodataCount", NettodataCount}}),
                    kZanbExported);
    // Refused even for a count of 0; an empty file takes a valid pointer with count 0.
    if (!Nettodata) return frame.Refuse(__LINE__, "'Nettodata' is <NULL>.");
    std::string text;
    for (int i = 0; i < NettodataCount; ++i)
        text += NettoLine(Nettodata[i]);
    // Written beside and renamed over the old file: a failed write or close
    // leaves the old file, and is reported, never taken for success.
    if (!fqFileName || !*fqFileName || platform::PathWriteFileAtomic(fqFileName, text) != 0)
        frame.Fail(__LINE__, "ZANB", ZANB_ERR_OPEN_FILE,
                   zanbFormat("Cannot write net data file '%s'.", fqFileName ? fqFileName : ""));
    // The failure above only records its code in the frame; success and failure both leave through
    // this line.
    return frame.Leave(__LINE__);
}

// The chunks reach the library through a file: they are written as the work file, read back into
// the library's net-data table and coded from there. Each step must succeed before the next, or
// the ECU would be coded from other data than the caller's.
int32_t zanbCodeSgByNettoData(const char* Br, const char* FgNr, const char* Sg, const char* CBD,
                              const NettoDataChunk* Nettodata, int32_t DataCount) {
    ZanbFrame frame("zanbCodeSgByNettoData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sssspi", {{"Br", Br},
                                                   {"FgNr", FgNr},
                                                   {"Sg", Sg},
                                                   {"CBD", CBD},
                                                   {"Nettodata", static_cast<const void*>(Nettodata)},
                                                   {"DataCount", DataCount}}),
                    kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}, {"CBD", CBD}}))
        return frame.code();
    if (!Nettodata) return frame.Refuse(__LINE__, "'Nettodata' is <NULL>.");
    if (zanbStartRuntime(frame, __LINE__) || zanbSetSeriesSteps(frame, Br, "Br", nullptr, 0))
        return frame.Leave(__LINE__);
    // The work file lies directly in the search path; without one, in the
    // working directory (never in the file system's root).
    const std::string search_path = coapiGetSearchPath();
    // Joined with a backslash, the Windows-style form that the file writer accepts beside host
    // paths.
    const std::string file =
        search_path.empty() ? kZanbNettoWorkFile : search_path + "\\" + kZanbNettoWorkFile;
    if (int rc = zanbTraceNettoDataToFile(file.c_str(), Nettodata, DataCount); rc != 0) {
        // An older work file must not reach the ECU.
        frame.InternalFailure(__LINE__, "zanbTraceNettoDataToFile( net_dat_file, Nettodata, DataCount )", rc);
        return frame.Leave(__LINE__);
    }
    const std::string key = search_path + "\\work\\";
    if (frame.Coapi(
            __LINE__, "coapiReadNettoData",
            zanbTraceFormatArgs("ss", {{"net_dat_trace", kZanbNettoWorkFile}, {"net_dat_path", key.c_str()}}),
            "coapiReadNettoData( net_dat_trace, net_dat_path )",
            [&] { return coapiReadNettoData(kZanbNettoWorkFile, key.c_str()); }))
        return frame.Leave(__LINE__);
    // The same rewind as in zanbCollectNettoChunks. It comes after the table is filled and before
    // it is coded, so that the coding begins with the first entry.
    CDHResetApiJobData();
    // The result needs no test, as this is the last step and Leave returns what the frame
    // recorded.
    frame.Coapi(__LINE__, "coapiCodeSgByNettoData", zanbTraceFormatArgs("ss", {{"CBD", CBD}, {"Br", Br}}),
                "coapiCodeSgByNettoData( CBD, Br)", [&] { return coapiCodeSgByNettoData(CBD, Br); });
    return frame.Leave(__LINE__);
}

// ---- FSW/PSW lists ------------------------------------------------------------

int32_t zanbCodeSgByFswPswList(const char* Br, const char* FgNr, const char* Sg, const FswPswList* List) {
    ZanbFrame frame(
        "zanbCodeSgByFswPswList()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "sssp", {{"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}, {"FswPswList", static_cast<const void*>(List)}}),
        kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}})) return frame.code();
    if (!List) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (zanbStartRuntime(frame, __LINE__) || zanbSetSeriesSteps(frame, Br, "Br", nullptr, 0))
        return frame.Leave(__LINE__);
    // The first pair starts a new list: the caller's list is the whole coding.
    int first = 1;
    // For the two pairs LICHT and SPRACHE the library gets FirstEntry 1, then 0. List is not NULL
    // here, so at least one pair is set and an earlier list cannot remain in force.
    for (const FswPswList* fpl = List; fpl; fpl = fpl->next, first = 0) {
        // A missing word is passed on as an empty text, so the library and the trace format see no
        // NULL.
        const char* fsw = fpl->Fsw ? fpl->Fsw : "";
        const char* psw = fpl->Psw ? fpl->Psw : "";
        if (frame.Coapi(__LINE__, "coapiSetFswPswAscii",
                        zanbTraceFormatArgs("bss", {{"FirstEntry", first}, {"Fsw", fsw}, {"Psw", psw}}),
                        "coapiSetFswPswAscii( FirstEntry, Fsw, Psw )",
                        [&] { return coapiSetFswPswAscii(first, fsw, psw); }))
            return frame.Leave(__LINE__);
    }
    // The series' ECU table has to be read before the library can code by ECU name. If that read
    // fails, nothing is coded and its code is returned.
    if (zanbReadSgetStep(frame, Br, "coapiReadSget( Br , &i_cnt_sg)") == 0)
        frame.Coapi(__LINE__, "coapiCodeSgByFswPswList", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    "coapiCodeSgByFswPswList( Sg )", [&] { return coapiCodeSgByFswPswList(Sg); });
    return frame.Leave(__LINE__);
}

namespace {

// A source of FSW/PSW pairs: how the list is made and walked, with the calls
// as the trace shows them.
struct PairSource {
    const char* first_call;
    // Fills the string with one pair and returns 0; an empty string with 0 means that there are no
    // more pairs.
    int (*first)(std::string*);
    const char* next_call;
    int (*next)(std::string*);
};

// Each text must name the function beside it, since WalkPairs reports a failure under that text.
// The constants have static storage, so MakePairList may return their addresses.
constexpr PairSource kFromSg{"zanbGetFirstFswPswFromSg( FswPsw )", zanbGetFirstFswPswFromSg,
                             "zanbGetNextFswPswFromSg( FswPsw )", zanbGetNextFswPswFromSg};
constexpr PairSource kFromFa{"zanbGetFirstFswPswFromFa( FswPsw )", zanbGetFirstFswPswFromFa,
                             "zanbGetNextFswPswFromFa( FswPsw )", zanbGetNextFswPswFromFa};
constexpr PairSource kFromZcs{"zanbGetFirstFswPswFromZcs( FswPsw )", zanbGetFirstFswPswFromZcs,
                              "zanbGetNextFswPswFromZcs( FswPsw )", zanbGetNextFswPswFromZcs};

// Makes the coding library's list: from the ECU when Sg and the series are
// given, else from the order or the ZCS. The source walked, or NULL when the
// making failed (its code in the frame).
const PairSource* MakePairList(ZanbFrame& frame, const ZANBCARDATA* car, const char* Sg) {
    int rc = 0;
    const char* call = nullptr;
    const PairSource* source = nullptr;
    // Only a reference is bound here. The members are read in the last branch alone, when the
    // record does not hold an order.
    const auto& zcs = car->Ident.Zcs;
    // A named ECU takes precedence over the vehicle's identity, but only with a series. With a
    // NULL or empty Sg, or an empty Br, the type of the record decides.
    if (Sg && *Sg && car->Br[0]) {
        rc = zanbCreateFswPswListFromSg(Sg, car);
        call = "zanbCreateFswPswListFromSg( Sg, CarData )";
        source = &kFromSg;
    } else if (car->Type == ZANB_CARDATA_FA) {
        rc = zanbCreateFswPswListFromFa(car->Br, car->Ident.Fa.FaStream);
        call = "zanbCreateFswPswListFromFa( CarData->Br , CarData->Ident.Fa.FaStream)";
        source = &kFromFa;
    } else {
        rc = zanbCreateFswPswListFromZcs(car->Br, zcs.Gm, zcs.Sa, zcs.Vn);
        call =
            "zanbCreateFswPswListFromZcs( CarData->Br, CarData->Ident.Zcs.Gm, CarData->Ident.Zcs.Sa, "
            "CarData->Ident.Zcs.Vn )";
        source = &kFromZcs;
    }
    // One exit for the three branches: call still names the one that ran. The NULL tells the
    // caller that the code is already in the frame.
    if (rc != 0) {
        frame.InternalFailure(__LINE__, call, rc);
        return nullptr;
    }
    return source;
}

// Walks the pairs into a caller's list. A failing first fetch gives an empty
// list and count 0; a later one frees what was made and gives count -1.
int WalkPairs(ZanbFrame& frame, const PairSource& source, FswPswList** out, int32_t* Count) {
    ZanbListBuilder<FswPswList> pairs;
    int32_t count = 0;
    std::string pair;
    if (int rc = source.first(&pair); rc != 0) {
        *out = nullptr;
        if (Count) *Count = 0;
        return frame.InternalFailure(__LINE__, source.first_call, rc);
    }
    // An empty first pair is no error: the loop is skipped and the call succeeds with count 0.
    while (!pair.empty()) {
        // Splits at the first '@': in "LICHT@ein" it is at position 5, giving "LICHT" and, from
        // position 6, "ein". Without an '@' the whole text is the Fsw and the Psw is empty.
        const size_t at = pair.find('@');
        FswPswList* entry = pairs.Append();
        if (entry) {
            entry->Fsw = strdup(pair.substr(0, at).c_str());
            entry->Psw = strdup(at == std::string::npos ? "" : pair.substr(at + 1).c_str());
        }
        // The next pair is fetched only when the entry is whole, and only after both halves are
        // copied, because the fetch overwrites pair.
        int rc = !entry || !entry->Fsw || !entry->Psw ? ZANB_ERR_SYSTEM : source.next(&pair);
        if (rc != 0) {
            freeFswPswEntries(&pairs.first);
            *out = nullptr;
            if (Count) *Count = -1;
            return frame.InternalFailure(__LINE__, source.next_call, rc);
        }
        // Reached only after the following fetch succeeded, so the count always matches the list
        // handed out.
        ++count;
    }
    *out = pairs.first;
    if (Count) *Count = count;
    return 0;
}

}  // namespace

// Has the library make the list, then copies it pair by pair into the caller's memory. Sg may be
// NULL or empty, which selects the vehicle's identity as the source.
int32_t zanbGetFswPswList(const ZANBCARDATA* CarData, const char* Sg, FswPswList** List, int32_t* Count) {
    ZanbFrame frame("zanbGetFswPswList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@spp", {{"CarData", CarData},
                                                 {"Sg", Sg},
                                                 {"FswPswList", static_cast<const void*>(List)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (List) *List = nullptr;  // a failing call hands out no list
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    if (!List) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (zanbStartRuntime(frame, __LINE__)) return frame.Leave(__LINE__);
    const PairSource* source = MakePairList(frame, CarData, Sg);
    if (!source) return frame.Leave(__LINE__);
    // Set only once a list has been made; a failure before this point leaves *Count as it was.
    // WalkPairs then writes its own result over it.
    if (Count) *Count = -1;
    // The return value may be dropped because WalkPairs records each failure in the frame.
    WalkPairs(frame, *source, List, Count);
    return frame.Leave(__LINE__);
}

// ---- One PSW of an ECU ----------------------------------------------------------

int32_t zanbReadECUDataByPSW(const char* Br, const char* Fa, const char* FgNr, const char* SGname,
                             const char* FSW, char* PSW) {
    ZanbFrame frame("zanbReadECUDataByPSW()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sssssp", {{"Br", Br},
                                                   {"Fa", Fa},
                                                   {"FgNr", FgNr},
                                                   {"SGname", SGname},
                                                   {"FSW", FSW},
                                                   {"PSW", static_cast<const void*>(PSW)}}),
                    kZanbExported);
    // The runtime is started before the arguments are checked, so a failing start is reported even
    // when an argument is wrong as well.
    if (zanbStartRuntime(frame, __LINE__)) return frame.Leave(__LINE__);
    if (frame.RequireTexts(__LINE__,
                           {{"Br", Br}, {"Fa", Fa}, {"FgNr", FgNr}, {"SGname", SGname}, {"FSW", FSW}}))
        return frame.code();
    if (!PSW) return frame.Refuse(__LINE__, "'PSW' is <NULL>.");
    // Cleared before the search: a function word the ECU does not hold gives an empty PSW and
    // still returns 0.
    PSW[0] = '\0';
    ZANBCARDATA car{};
    car.Type = ZANB_CARDATA_FA;
    // The copy refuses a text that does not fit with its terminator, so no shortened series, order
    // or number is used for a lookup.
    if (!zanbCopyField(car.Br, Br))
        return frame.RefuseTooLong(__LINE__, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    if (!zanbCopyField(car.Ident.Fa.FaStream, Fa))
        return frame.RefuseTooLong(__LINE__, "'Fa' is too long (ZANB_MAX_FASTREAM_LEN - 1 allowed only).");
    if (!zanbCopyField(car.FgNr, FgNr))
        return frame.RefuseTooLong(__LINE__, "'FgNr' is too long (ZANB_MAX_FGNR_LEN - 1 allowed only).");
    FswPswList* list = nullptr;
    int32_t count = 0;
    // Gets the complete list although one pair is wanted. As an exported call it has its own
    // frame, hence the failure is entered here again.
    if (int rc = zanbGetFswPswList(&car, SGname, &list, &count); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbGetFswPswList( &CarData, SGname, &FswPswList, &Count )", rc);
        return frame.Leave(__LINE__);
    }
    const FswPswList* found = list;
    // Compares exactly, including case, and stops at the first match. Fsw cannot be NULL, as
    // WalkPairs hands out only entries with both words.
    while (found && std::strcmp(found->Fsw, FSW) != 0)
        found = found->next;
    if (found) {
        // The caller's buffer holds ZANB_MAX_PSW_LEN characters: a longer word is refused, never cut.
        const size_t length = std::strlen(found->Psw);
        // Strictly less leaves room for the terminator, which the length + 1 below copies too. For
        // a longer word PSW keeps the empty text set above.
        if (length < ZANB_MAX_PSW_LEN) {
            std::memcpy(PSW, found->Psw, length + 1);
        } else {
            static const char kTooLong[] = "'PSW' is too long (ZANB_MAX_PSW_LEN - 1 allowed only).";
            frame.Fail(__LINE__, "ZANB", ZANB_ERR_TOO_LONG, kTooLong);
            frame.SetErrorText(kTooLong);
        }
    }
    // An ECU without any pair hands out no list, which needs no release.
    if (list) zanbFreeFswPswList(list);
    return frame.Leave(__LINE__);
}
