// Tests of the ASWs, net data and FSW/PSW lists for outside programs on the
// fixture vehicle of series X10 with the two ECUs LM_NW and DME_NW of the CBD
// NDW.C22 (whole 16-bit words from 0x500; the key codes LICHT "ein", both ECUs
// hold SPRACHE "deutsch").
#include "api/zanbnetto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "api/zanbcode_test_util.h"
#include "api/zanbfree.h"
#include "coding/base/coding_settings.h"

namespace {

using zanbtest::SgetEntry;

// Pairs and Names use up the list they are given, so a test must not touch or free it afterwards.
// Items only reads, and its chunk still has to be freed.
class ZanbNettoTest : public zanbtest::ZanbCodingTest {
  protected:
    // The pairs of a caller's FSW/PSW list as "FSW@PSW"; the list freed.
    static std::vector<std::string> Pairs(FswPswList* list) {
        std::vector<std::string> pairs;
        for (const FswPswList* e = list; e; e = e->next)
            pairs.push_back(std::string(e->Fsw) + "@" + e->Psw);
        // An empty list is a NULL pointer, which is not passed to the release function.
        if (list) zanbFreeFswPswList(list);
        return pairs;
    }
    // The ASW names of a list; the list freed.
    static std::vector<std::string> Names(AswList* list) {
        std::vector<std::string> names;
        for (const AswList* e = list; e; e = e->next)
            names.push_back(e->AswName);
        if (list) zanbFreeAswList(list);
        return names;
    }
    // The items of a chunk.
    static std::vector<int> Items(const NettoDataChunk& chunk) {
        std::vector<int> items;
        // Reads the field that belongs to the item width; the other one is 0 in a chunk made from
        // a piece.
        for (const NettoDataItem* i = chunk.DataList; i; i = i->next)
            items.push_back(chunk.ItemLen == 1 ? i->ByteValue : i->WordValue);
        return items;
    }
    // A chunk of byte items (C heap items, freed by FreeChunk).
    static NettoDataChunk ByteChunk(uint32_t address, std::vector<int> bytes, uint8_t item_len = 1) {
        NettoDataChunk chunk{};
        chunk.Address = address;
        chunk.ItemLen = item_len;
        NettoDataItem** tail = &chunk.DataList;
        for (int b : bytes) {
            // Taken from the C heap because FreeChunk gives the items to the same release function
            // as the chunks of the library interface.
            auto* item = static_cast<NettoDataItem*>(std::calloc(1, sizeof(NettoDataItem)));
            // Both fields are set, so the helper serves either width: 0x1122 is kept whole in
            // WordValue and as 0x22 in ByteValue, and item_len decides which one counts.
            item->ByteValue = static_cast<uint8_t>(b);
            item->WordValue = static_cast<uint16_t>(b);
            *tail = item;
            tail = &item->next;
        }
        return chunk;
    }
    static void FreeChunk(NettoDataChunk* chunk) { freeNettoDataItemList(&chunk->DataList); }
};

// Needs no fixture, as the conversion uses neither the coding library nor a frame.
TEST(ZanbNettoChunk, APieceBecomesAChunkOfItsWords) {
    struct Case {
        const char* what;
        // Filled in the order address, data, count, mode.
        ZanbNettoPiece piece;
        int rc;
        uint8_t item_len, msb_first, adr_mode;
        std::vector<int> items;
    } cases[] = {
        {"three bytes at 4096", {4096, {1, 2, 3}, 3, 0x01}, 0, 1, 0, 0, {1, 2, 3}},
        {"a word, low byte first", {0x10, {1, 2}, 1, 0x02}, 0, 2, 0, 0, {513}},
        {"a word, high byte first, address mode", {0x10, {1, 2}, 1, 0x1A}, 0, 2, 1, 1, {258}},
        {"four-byte words", {0x10, {1, 2, 3, 4}, 1, 0x04}, 10005, 0, 0, 0, {}},
        {"a masked piece", {0x10, {1, 2}, 1, 0x22}, 10005, 0, 0, 0, {}},
        {"fewer bytes than words", {0x10, {1, 2}, 2, 0x02}, 10005, 0, 0, 0, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        NettoDataChunk chunk{};
        // A mark that a refused piece must leave in place; a chunk cleared or filled too early
        // would lose it.
        chunk.Address = 77;
        ASSERT_EQ(zanbNettoChunkFromPiece(c.piece, &chunk), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(chunk.Address, 77u);  // untouched
            continue;
        }
        EXPECT_EQ(chunk.Address, c.piece.address);
        EXPECT_EQ(chunk.ItemLen, c.item_len);
        EXPECT_EQ(chunk.MsbFirst, c.msb_first);
        EXPECT_EQ(chunk.AdrMode, c.adr_mode);
        std::vector<int> items;
        for (const NettoDataItem* i = chunk.DataList; i; i = i->next) {
            items.push_back(chunk.ItemLen == 1 ? i->ByteValue : i->WordValue);
            // Shows that the items come zeroed, so a caller reading the wrong field finds 0 and
            // not stray memory.
            EXPECT_EQ(chunk.ItemLen == 1 ? i->WordValue : i->ByteValue, 0);  // the other field is 0
        }
        EXPECT_EQ(items, c.items);
        freeNettoDataItemList(&chunk.DataList);
    }
}

TEST_F(ZanbNettoTest, ChunksAreWrittenAsNetDataListLines) {
    // The decimal 18 and 171 must appear as 12 and AB, two digits each, and the two-byte items
    // with four digits. The item length 4 of the third chunk is one the writer skips.
    NettoDataChunk chunks[3] = {ByteChunk(4096, {18, 171}), ByteChunk(0x280, {0x1122, 0x5678}, 2),
                                ByteChunk(0x300, {1}, 4)};
    const std::string file = env_ / "work/nd.trc";
    ASSERT_EQ(zanbTraceNettoDataToFile(file.c_str(), chunks, 3), 0);
    // The chunk of four-byte items gives no line.
    EXPECT_EQ(testutil::ReadFile(file), "B 00001000,0002,12,AB\r\nB 00000280,0002,1122,5678\r\n");
    // A count of 0 has to replace the earlier content with nothing, not leave the two lines
    // standing.
    ASSERT_EQ(zanbTraceNettoDataToFile(file.c_str(), chunks, 0), 0);
    EXPECT_EQ(testutil::ReadFile(file), "");
    // Without a name the call fails with a code but no error text, unlike the NULL pointer below,
    // which has one.
    EXPECT_EQ(zanbTraceNettoDataToFile("", chunks, 1), 10003);
    EXPECT_STREQ(LastError().ErrorText ? LastError().ErrorText : "", "");
    EXPECT_EQ(zanbTraceNettoDataToFile(file.c_str(), nullptr, 1), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Nettodata' is <NULL>.");
    // A name that is a folder cannot be written: reported, never taken for success.
    std::filesystem::create_directory(env_ / "work/dir.trc");
    EXPECT_EQ(zanbTraceNettoDataToFile((env_ / "work/dir.trc").c_str(), chunks, 1), 10003);
    for (NettoDataChunk& c : chunks)
        FreeChunk(&c);
}

// Takes net data through the whole circle: one ECU is coded, its data are read out, written into a
// second ECU, and the resulting pairs are compared with those of the key.
TEST_F(ZanbNettoTest, NetDataReadFromOneEcuCodeTheOtherAlike) {
    ZANBCARDATA zcs = ZcsCar();
    ASSERT_EQ(zanbCodeSgWithDefaults("LM_NW", &zcs), 0) << Trace();
    ASSERT_EQ(Memory("NDWASGBD"), kDefaultCoded);

    NettoDataChunk* chunks = nullptr;
    int32_t* counts = nullptr;
    int32_t number = -1;
    ASSERT_EQ(zanbReadNettoDataFromSg("X10", "LM_NW", "NDW.C22", &chunks, &counts, &number), 0) << Trace();
    // Three words fit into one piece of at most 16, so a single chunk is expected.
    ASSERT_EQ(number, 1);
    EXPECT_EQ(chunks[0].Address, 0x280u);
    EXPECT_EQ(chunks[0].ItemLen, 2);
    EXPECT_EQ(chunks[0].MsbFirst, 1);
    EXPECT_EQ(Items(chunks[0]), (std::vector<int>{0x1122, 0x3344, 0x5678}));
    EXPECT_EQ(counts[0], 3);

    // DME_NW becomes the ECU of the CBD in the series' table.
    ASSERT_TRUE(Sget({Ndw("DME_NW")}));
    // Coding LM_NW has already made calls; the log is emptied so that the write counted below can
    // only come from the second coding.
    car_.ClearCallLog();
    ASSERT_EQ(zanbCodeSgByNettoData("X10", "WVLD0000000000089", "DME_NW", "NDW.C22", chunks, number), 0)
        << Trace();
    EXPECT_EQ(Memory("NDWBSGBD"), Memory("NDWASGBD"));
    // The work file stays after the call, which lets the test check what the library read back.
    EXPECT_EQ(testutil::ReadFile(env_ / "nd_code.trc"), "B 00000280,0003,1122,3344,5678\r\n");
    EXPECT_GT(Calls("\"NDWBSGBD\", \"CODIERDATEN_SCHREIBEN\""), 0u);
    // Frees the chunk array with its items; the count array is a separate allocation and needs its
    // own release.
    EXPECT_EQ(zanbfreeNettoDataList(chunks, number), 0);
    FreeMem(counts);

    // The list read from the ECU is the one the key gives.
    FswPswList* from_ecu = nullptr;
    FswPswList* from_key = nullptr;
    // A value no outcome of the call would produce, so the 2 below must have been written by it.
    int32_t count = -5;
    ASSERT_EQ(zanbGetFswPswList(&zcs, "DME_NW", &from_ecu, &count), 0) << Trace();
    EXPECT_EQ(count, 2);
    // The empty ECU name selects the key as the source, and the NULL shows that the count is
    // optional.
    ASSERT_EQ(zanbGetFswPswList(&zcs, "", &from_key, nullptr), 0) << Trace();
    const std::vector<std::string> key_pairs = Pairs(from_key);
    EXPECT_EQ(key_pairs, (std::vector<std::string>{"LICHT@ein", "SPRACHE@deutsch"}));
    EXPECT_EQ(Pairs(from_ecu), key_pairs);
}

// A failing call hands out no list: the caller's pointer is NULL whichever
// step failed, never left as it was.
TEST_F(ZanbNettoTest, AFailedFswPswListLeavesTheCallersPointerNull) {
    ZANBCARDATA zcs = ZcsCar();
    ZANBCARDATA wrong_key = zcs;
    // Only the key is spoilt; the series stays valid, so the failure comes from evaluating the
    // key.
    std::strcpy(wrong_key.Ident.Zcs.Gm, "ZZZZZZZZZ");
    ZANBCARDATA no_type = zcs;
    // Neither an order nor a key, so the record is refused before any list is made.
    no_type.Type = 7;
    struct Case {
        const char* what;
        const ZANBCARDATA* car;
        const char* sg;
    } cases[] = {
        {"an ECU that does not answer", &zcs, "DME_NW"},
        {"an ECU not in the series", &zcs, "NICHT_DA"},
        {"a key the series does not know", &wrong_key, ""},
        {"a refused vehicle record", &no_type, ""},
    };
    // Every listed job of the second ECU now stays silent, which the first case needs; the other
    // cases fail for reasons of their own.
    car_.ReplaceEcu("ndwbsgbd.prg",
                    "variant NDWBSGBD\njob CODIERINDEX_LESEN\n  noanswer\njob DATENORGANISATION\n  noanswer\n"
                    "job CODIERDATEN_LESEN\n  noanswer\n");
    for (const Case& c : cases) {
        FswPswList earlier{};
        // Starts on a real object, not NULL, so a pointer the call forgot to clear would show. The
        // object is never freed.
        FswPswList* list = &earlier;
        int32_t count = 5;
        EXPECT_NE(zanbGetFswPswList(c.car, c.sg, &list, &count), 0) << c.what;
        EXPECT_EQ(list, nullptr) << c.what;
    }
}

TEST_F(ZanbNettoTest, MaskedNetDataAreRefusedWithEmptyOutputs) {
    // Gives the series an ECU whose CBD holds masked data, the kind that the piece conversion
    // turns down.
    ASSERT_TRUE(Sget({SgetEntry("NDK", "C21", "NDKSGBD", "DME_NK")}));
    // Invalid addresses that are only compared, never followed: they prove that the outputs are
    // reset before the failure.
    NettoDataChunk* chunks = reinterpret_cast<NettoDataChunk*>(0x1);
    int32_t* counts = reinterpret_cast<int32_t*>(0x1);
    int32_t number = 9;
    EXPECT_EQ(zanbReadNettoDataFromSg("X10", "DME_NK", "NDK.C21", &chunks, &counts, &number), 10005)
        << Trace();
    EXPECT_EQ(chunks, nullptr);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(LastError().ApiErrorCode, 10005);
    // The empty text is refused before the library is asked for anything, so the code differs from
    // the one above.
    EXPECT_EQ(zanbReadNettoDataFromSg("X10", "DME_NK", "", &chunks, &counts, &number), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CBD' is empty.");
    EXPECT_EQ(zanbReadNettoDataFromSg("X10", "DME_NK", "NDK.C21", &chunks, nullptr, &number), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'DataCount' is <NULL>.");
}

TEST_F(ZanbNettoTest, AWorkFileThatCannotBeWrittenCodesNothing) {
    // An older work file is never coded: the new one cannot replace the folder.
    std::filesystem::create_directory(env_ / "nd_code.trc");
    NettoDataChunk chunk = ByteChunk(0x280, {0x1122}, 2);
    // The trace keeps growing over the test; the length noted here limits the searches below to
    // this one call.
    const size_t before = Trace().size();
    EXPECT_EQ(zanbCodeSgByNettoData("X10", "WVLD0000000000089", "LM_NW", "NDW.C22", &chunk, 1), 10003);
    const std::string trace = Trace().substr(before);
    EXPECT_NE(trace.find("During internal call to 'zanbTraceNettoDataToFile("), std::string::npos);
    // The order matters: the call must stop before the library reads a work file, or stale data
    // could be coded.
    EXPECT_EQ(trace.find("coapiReadNettoData"), std::string::npos);
    EXPECT_EQ(Calls("CODIERDATEN_SCHREIBEN"), 0u);
    // Checks the ECU's memory as well as the call log, so a write by any other job would be
    // noticed too.
    EXPECT_EQ(Memory("NDWASGBD"), kUnwritten);
    EXPECT_EQ(zanbCodeSgByNettoData("X10", "", "LM_NW", "NDW.C22", &chunk, 1), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FgNr' is empty.");
    FreeChunk(&chunk);
}

// Every export reads the shared state inside its frame: a search path moved
// (to another name of the same tree) while a call waits for the library lock
// names that call's work file.
TEST_F(ZanbNettoTest, TheSearchPathIsReadUnderTheLibraryLock) {
    testutil::TempDir other;
    const std::string alias = other / "tree";
    // Both names lead to the same files, so the calls work with either one. Only the path in the
    // trace tells which name was read.
    std::filesystem::create_directory_symlink(env_.root(), alias);
    // Runs while the call under test is still waiting for the lock.
    const auto move = [&] { CodingSetSearchPath(alias); };
    NettoDataChunk chunk = ByteChunk(0x280, {0x1122}, 2);
    EXPECT_TRUE(zanbtest::CallWaitsForTheLock(
        [&] { zanbCodeSgByNettoData("X10", "WVLD0000000000089", "LM_NW", "NDW.C22", &chunk, 1); }, move));
    // The alias appears only if the path was read after the wait; one read on entry would show the
    // original name.
    EXPECT_NE(Trace().find("fqFileName = \"" + alias + "\\nd_code.trc\""), std::string::npos) << Trace();

    // Back to the original name, otherwise the second check would find the alias without any move.
    CodingSetSearchPath(env_.root());
    FswPswList* list = nullptr;
    int32_t count = 0;
    EXPECT_TRUE(zanbtest::CallWaitsForTheLock(
        [&] { zanbGetFswPswFromNettoData("X10", "NDW.C22", &chunk, 1, &list, &count); }, move));
    // This function puts its work file into the work folder, not directly into the search path, so
    // the expected name differs from the one above.
    EXPECT_NE(Trace().find("fqFileName = \"" + alias + "\\work\\nd_code.trc\""), std::string::npos)
        << Trace();
    if (list) zanbFreeFswPswList(list);
    // The search path is shared by all calls, so it must not go on naming the alias after this
    // test.
    CodingSetSearchPath(env_.root());
    FreeChunk(&chunk);
}

// The ECU is first coded with the defaults, so that the list has to change a setting that is
// already there.
TEST_F(ZanbNettoTest, AListCodesTheEcuWithExactlyItsPairs) {
    ZANBCARDATA zcs = ZcsCar();
    ASSERT_EQ(zanbCodeSgWithDefaults("LM_NW", &zcs), 0) << Trace();
    // Built from the end because each entry needs the address of its successor. The casts only
    // satisfy the field type; the call takes the list as const.
    FswPswList second{const_cast<char*>("SPRACHE"), const_cast<char*>("deutsch"), nullptr};
    FswPswList pair{const_cast<char*>("LICHT"), const_cast<char*>("aus"), &second};
    ASSERT_EQ(zanbCodeSgByFswPswList("X10", "WVLD0000000000089", "LM_NW", &pair), 0) << Trace();
    // LICHT "aus" clears the first four bytes, where the defaults had set values, and SPRACHE
    // "deutsch" keeps 56 78.
    EXPECT_EQ(Memory("NDWASGBD"), (std::vector<int>{0, 0, 0, 0, 0x56, 0x78}));
    EXPECT_EQ(zanbCodeSgByFswPswList("X10", "WVLD0000000000089", "LM_NW", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FswPswList' is <NULL>.");
}

TEST_F(ZanbNettoTest, TheAswsOfTheKeyAndOfTheEcusCodingIndices) {
    // The fixture's own SGET file: KMB_E89's coding index 05 selects more ASWs.
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/x10sget.dat",
                             testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec")));
    ZANBCARDATA zcs = ZcsCar();
    AswList* list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(zanbReadAsw(&zcs, ZANB_ASW_VEHICLE, &list, &count), 0) << Trace();
    EXPECT_EQ(Calls("apiJob"), 0u);  // nothing read from the vehicle
    const std::vector<std::string> key_asws = Names(list);
    EXPECT_EQ(key_asws, (std::vector<std::string>{"ZEIT_0399", "NAVI", "XENON", "SONDER_999"}));
    EXPECT_EQ(count, 4);

    // list may be reused, since Names has freed the first one.
    ASSERT_EQ(zanbReadAsw(&zcs, ZANB_ASW_WITH_SGVT, &list, &count), 0) << Trace();
    EXPECT_GT(Calls("CODIERINDEX_LESEN"), 0u);
    const std::vector<std::string> all = Names(list);
    EXPECT_EQ(count, static_cast<int32_t>(all.size()));
    EXPECT_GT(all.size(), key_asws.size());
    // Only membership is checked, because the ECUs' indices may add names at any position.
    const std::set<std::string> all_set(all.begin(), all.end());
    for (const std::string& asw : key_asws)
        EXPECT_EQ(all_set.count(asw), 1u) << asw;

    EXPECT_EQ(zanbReadAsw(&zcs, 0, nullptr, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'aswlist' is <NULL>.");
}

TEST_F(ZanbNettoTest, OnePswOfAnEcuByItsFunctionWord) {
    // Exactly the size the function requires of its caller; the old text shows whether it was
    // replaced.
    char psw[ZANB_MAX_PSW_LEN] = "old";
    // LM_NW holds LICHT "aus" (00 00 00 00) and SPRACHE "deutsch".
    ASSERT_EQ(zanbReadECUDataByPSW("X10", "X10_#0399$205", "WVLD0000000000089", "LM_NW", "LICHT", psw), 0)
        << Trace();
    EXPECT_STREQ(psw, "aus");
    // Set again so that the empty result below proves the clearing, and a word that is not found
    // still returns 0.
    std::strcpy(psw, "old");
    ASSERT_EQ(zanbReadECUDataByPSW("X10", "X10_#0399$205", "WVLD0000000000089", "LM_NW", "HUPE", psw), 0)
        << Trace();
    EXPECT_STREQ(psw, "");
    // "X10" is accepted and "X100" is not: the limit is three characters plus the terminator.
    EXPECT_EQ(zanbReadECUDataByPSW("X100", "X10_#0399$205", "WVLD0000000000089", "LM_NW", "LICHT", psw),
              10002);
    EXPECT_STREQ(LastError().ErrorText, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    EXPECT_EQ(zanbReadECUDataByPSW("X10", "X10_#0399$205", "WVLD0000000000089", "LM_NW", "LICHT", nullptr),
              10002);
    EXPECT_STREQ(LastError().ErrorText, "'PSW' is <NULL>.");
}

}  // namespace
