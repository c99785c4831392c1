// Tests of the FSW/PSW lists derived without a vehicle: from ASWs over a small
// CVT of the fixture series X10, the individual pairs of its individual-coding
// vehicle, a list changed by a manual change list, and the net data of the CBD
// NDW.C22 (LICHT ein 11 22 33 44 from word 0x280, SPRACHE deutsch 56 78).
#include "api/zanbderive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/zanbcode_test_util.h"
#include "api/zanbfree.h"
#include "coding/base/cem.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapiiup.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

namespace {

// The pairs of a caller's FSW/PSW list as "FSW@PSW"; the list freed.
std::vector<std::string> Pairs(FswPswList* list) {
    std::vector<std::string> pairs;
    for (const FswPswList* e = list; e; e = e->next)
        pairs.push_back(std::string(e->Fsw) + "@" + e->Psw);
    // A NULL list gives an empty vector and no free call. After a list went through here the
    // caller's pointer dangles, so each list can be passed only once.
    if (list) zanbFreeFswPswList(list);
    return pairs;
}

// A caller's list built from "FSW@PSW" texts (entries and texts owned by the
// holder; the texts point into the held strings).
class PairList {
  public:
    // Splits each text in place. For "LICHT@ein" the '@' at index 5 becomes a terminator, Fsw
    // points at index 0 and Psw at index 6. Each text must hold an '@', as the position found is
    // used as an index unchecked. A copy of the holder would still point into the strings of the
    // one it was copied from.
    explicit PairList(std::vector<std::string> pairs) : texts_(std::move(pairs)) {
        // Sized once before any address is taken; growing the vector inside the loop could move
        // the entries and break the next links.
        entries_.resize(texts_.size());
        for (size_t i = 0; i < texts_.size(); ++i) {
            std::string& t = texts_[i];
            const size_t at = t.find('@');
            t[at] = '\0';
            entries_[i].Fsw = t.data();
            entries_[i].Psw = t.data() + at + 1;
            entries_[i].next = i + 1 < texts_.size() ? &entries_[i + 1] : nullptr;
        }
    }
    // An empty holder gives NULL, which the functions under test refuse as a missing argument, so
    // it cannot stand for an empty list.
    const FswPswList* get() const { return entries_.empty() ? nullptr : entries_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<FswPswList> entries_;
};

// An ASW list of names.
class Asws {
  public:
    // entries_ takes its size from names_, not from the moved-from parameter. That works because
    // names_ is declared first and so is initialised first; swapping the two members would read an
    // unbuilt vector.
    explicit Asws(std::vector<std::string> names) : names_(std::move(names)), entries_(names_.size()) {
        for (size_t i = 0; i < names_.size(); ++i) {
            entries_[i].AswName = names_[i].data();
            entries_[i].next = i + 1 < names_.size() ? &entries_[i + 1] : nullptr;
        }
    }
    const AswList* get() const { return entries_.data(); }

  private:
    std::vector<std::string> names_;
    std::vector<AswList> entries_;
};

// Tests that need no individual-coding vehicle. Those that derive lists from ASWs must first
// compile the CVT with SmallCvt; the trace-file reader and the change-list tests do without it.
class ZanbDeriveTest : public zanbtest::ZanbCodingTest {
  protected:
    // A CVT of two groups, each with a block of no pair: LICHT ein under
    // XENON, SPRACHE deutsch under NAVI and XENON (widened: NAVI or XENON).
    bool SmallCvt() {
        // In each group the block without a pair carries the negation of the block with one: for
        // SPRACHE, "not NAVI or not XENON" against "NAVI and XENON". Plainly evaluated, one block
        // of each group therefore matches whatever the switches are, and a selection without a
        // pair is a success with an empty list.
        return cdhtest::CompileInto(env_, "data/x10cvt.dat",
                                    "short\n"
                                    "type 0 DATEINAME S NAME\n"
                                    "type 1 GRUPPE S NAME\n"
                                    "type 2 INDIVID S NAME\n"
                                    "type 3 AUFTRAGSAUSDRUCK A AUFTRAGSAUSDRUCK\n"
                                    "type 4 FSW_PSW WW FSWINDEX,PSWINDEX\n"
                                    "type 5 FSW W FSWINDEX\n"
                                    "record DATEINAME \"X10CVT.DAT\"\n"
                                    "record GRUPPE \"LICHT\"\n"
                                    "record AUFTRAGSAUSDRUCK \"S\\x2D\\x01\"\n"
                                    "record FSW_PSW 7 5\n"
                                    "record AUFTRAGSAUSDRUCK \"!S\\x2D\\x01\"\n"
                                    "record GRUPPE \"SPRACHE\"\n"
                                    "record AUFTRAGSAUSDRUCK \"!S\\xC8\\x00,!S\\x2D\\x01\"\n"
                                    "record AUFTRAGSAUSDRUCK \"S\\xC8\\x00+S\\x2D\\x01\"\n"
                                    "record FSW_PSW 8 6\n");
    }
    // A file of the work folder, its name matched without regard to case as
    // the coding library writes it ("" when missing).
    std::string Work(const std::string& name) const {
        // A missing file and an empty one both read as "", so a comparison with "" shows only that
        // no content was written.
        std::string host;
        if (platform::PathResolve(env_ / ("work/" + name), &host) != 0) return "";
        return testutil::ReadFile(host);
    }
};

// Feeds the reader files at its limits. In the long-line case the kept 128 characters are the tab,
// "ein" and 124 blanks; the remaining blanks and "aus" are dropped up to the line feed, so "aus"
// yields neither a pair nor an error.
TEST_F(ZanbDeriveTest, TheTraceFileGivesOneEntryPerPswLine) {
    // These two lengths straddle the limit: the reader takes up to 26 characters and cuts to 25,
    // and refuses from 27 on.
    const std::string w26 = std::string(26, 'W'), w27 = std::string(27, 'W');
    struct Case {
        const char* what;
        std::string text;
        int rc;
        std::vector<std::string> pairs;
    } cases[] = {
        {"an FSW with two PSWs",
         "LICHT\r\n\tein\r\n\taus\r\nSPRACHE\r\n\tdeutsch\r\n",
         0,
         {"LICHT@ein", "LICHT@aus", "SPRACHE@deutsch"}},
        {"LF lines, words ended by blanks", "LICHT  extra\n\tein x\n", 0, {"LICHT@ein"}},
        {"a 26-character word is cut to 25",
         "LICHT\r\n\t" + w26 + "\r\n",
         0,
         {"LICHT@" + std::string(25, 'W')}},
        {"a 27-character PSW", "LICHT\r\n\t" + w27 + "\r\n", 10001, {}},
        {"a 27-character FSW", w27 + "\r\n\tein\r\n", 10001, {}},
        // The tail of a line over 128 characters is dropped, never read as a line.
        {"a long line's tail", "LICHT\r\n\tein" + std::string(130, ' ') + "\taus\r\n", 0, {"LICHT@ein"}},
        {"an empty file", "", 0, {}},
    };
    const std::string file = env_ / "work/fp.trc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::WriteFile(file, c.text);
        // Values no successful read would leave behind. They tell an output that was written from
        // one that was not: the reader clears the list at its start but sets the count only on
        // success.
        FswPswList* list = reinterpret_cast<FswPswList*>(0x1);
        int32_t count = -7;
        ASSERT_EQ(zanbReadFswPswTraceFile(file, &list, &count), c.rc);
        if (c.rc != 0) {
            // In the 27-character PSW case the FSW line before it was already accepted, and the
            // whole read still fails without a partial list.
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(count, -7);
            continue;
        }
        EXPECT_EQ(count, static_cast<int32_t>(c.pairs.size()));
        EXPECT_EQ(Pairs(list), c.pairs);
    }
    // The file is never created, so the failure comes from opening it and not from its contents.
    FswPswList* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(zanbReadFswPswTraceFile(env_ / "work/none.trc", &list, &count), 10003);
}

// Runs the same CVT through both derivations. XENON alone gives only LICHT plainly, since SPRACHE
// needs NAVI too; widened, either switch is enough for SPRACHE. ZEIT_0399 occurs in no expression
// and gives nothing either way.
TEST_F(ZanbDeriveTest, ListsFromAswsPlainAndWidened) {
    ASSERT_TRUE(SmallCvt());
    struct Case {
        std::vector<std::string> asws;
        bool modified;
        std::vector<std::string> pairs;
    } cases[] = {
        {{"ZEIT_0399"}, false, {}},  // switches that select no pair
        {{"XENON"}, false, {"LICHT@ein"}},
        {{"NAVI", "XENON"}, false, {"LICHT@ein", "SPRACHE@deutsch"}},
        // Widened: negations dropped, "and" read as "or".
        {{"XENON"}, true, {"LICHT@ein", "SPRACHE@deutsch"}},
        {{"ZEIT_0399"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asws.front());
        FswPswList* list = reinterpret_cast<FswPswList*>(0x1);
        int32_t count = -5;
        // The list handed to the call points into this holder, which must live until the call
        // returns.
        const Asws asws(c.asws);
        // Both functions have the same signature and share one implementation, so the flag only
        // picks which entry point is called.
        ASSERT_EQ((c.modified ? zanbGetFswPswModifiedByAsw : zanbGetFswPswFromAsw)("X10", asws.get(), &list,
                                                                                   &count),
                  0)
            << Trace();
        EXPECT_EQ(count, static_cast<int32_t>(c.pairs.size()));
        EXPECT_EQ(Pairs(list), c.pairs);
    }
}

// The first switch is accepted and the second fails, so the function leaves before it reads any
// pairs. Unlike the individual-pair functions, this one does not preset its outputs, and callers
// see their old values after a failure.
TEST_F(ZanbDeriveTest, AnUnknownSwitchLeavesTheOutputsUntouched) {
    ASSERT_TRUE(SmallCvt());
    FswPswList* list = reinterpret_cast<FswPswList*>(0x1);
    int32_t count = -5;
    const Asws asws({"XENON", "GIBT_ES_NICHT"});
    const int rc = zanbGetFswPswFromAsw("X10", asws.get(), &list, &count);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(LastError().ApiErrorCode, rc);
    EXPECT_EQ(list, reinterpret_cast<FswPswList*>(0x1));
    EXPECT_EQ(count, -5);
    // The trace quotes the call text given along with the library call, so rewording that text in
    // the implementation breaks this check.
    EXPECT_NE(Trace().find("During call to 'coapiSetAswAscii( FirstEntry, AswStr )'."), std::string::npos);
    // Each row spoils exactly one argument, so the expected text can come only from that
    // argument's own check. A NULL and an empty series are told apart.
    struct Refusal {
        const char* br;
        const AswList* asws;
        FswPswList** list;
        int32_t* count;
        const char* text;
    } refusals[] = {
        {nullptr, asws.get(), &list, &count, "'Br' is <NULL>."},
        {"", asws.get(), &list, &count, "'Br' is empty."},
        {"X10", nullptr, &list, &count, "'AswList' is <NULL>."},
        {"X10", asws.get(), nullptr, &count, "'FswPswList' is <NULL>."},
        {"X10", asws.get(), &list, nullptr, "'FswPswListCount' is <NULL>."},
    };
    for (const Refusal& r : refusals) {
        // The other entry point is used here; the argument checks are in the shared
        // implementation, so the rows cover both.
        EXPECT_EQ(zanbGetFswPswModifiedByAsw(r.br, r.asws, r.list, r.count), 10002) << r.text;
        EXPECT_STREQ(LastError().ErrorText, r.text);
    }
}

// The individual-coding vehicle of the fixture (its SGET file, CBDs and ECUs).
class ZanbIndividDeriveTest : public zanbtest::ZanbVehicleTest {
  protected:
    void SetUp() override {
        ZanbVehicleTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the set-up would go on with a half-built environment.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(cdhtest::InstallIndividSeries(env_, car_));
        coapiClearSwtRead();
        ASSERT_EQ(coapiIndividInit(), 0);
        // Clears what the set-up may have left, so that the error a test reads comes from its own
        // calls.
        zanbResetErrorInfo();
    }
    void TearDown() override {
        // Undone in reverse order of the set-up: individual coding ends while the base environment
        // still exists.
        coapiIndividEnd();
        ZanbVehicleTest::TearDown();
    }
    // The value-initialisation zeroes the fields not set here. Tests change single fields of the
    // returned copy, such as Type or Br, to reach one particular failure.
    static ZANBCARDATA OrderCar() {
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_FA;
        std::strcpy(car.Ident.Fa.FaStream, "X10_#0399$205");
        return car;
    }
};

TEST_F(ZanbIndividDeriveTest, TheIndividualPairsOfAswsAndOfAnOrder) {
    const Asws asws({"ZEIT_0399", "NAVI", "XENON", "SONDER_999"});
    FswPswList* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(zanbGetIndividFswPswFromAsw("X10", asws.get(), &list, &count), 0) << Trace();
    const std::vector<std::string> from_asws = Pairs(list);
    EXPECT_EQ(count, static_cast<int32_t>(from_asws.size()));
    // Class I0 only, one entry per PSW of each individual FSW.
    EXPECT_EQ(from_asws,
              (std::vector<std::string>{"GRUSSLICHT@ein", "GRUSSLICHT@aus", "GRUSSLICHT@kurz", "QUITTUNG@ein",
                                        "QUITTUNG@aus", "KLIMA_MODUS@auto", "KLIMA_MODUS@manuell"}));

    // list still holds the pointer freed by Pairs; that is harmless because the function
    // overwrites it with NULL before anything else and never reads it.
    ZANBCARDATA order = OrderCar();
    ASSERT_EQ(zanbGetIndividFswPswFromFa(&order, &list, &count), 0) << Trace();
    const std::vector<std::string> from_order = Pairs(list);
    EXPECT_EQ(count, static_cast<int32_t>(from_order.size()));
    // Here the ASWs come from the order itself, so the test asks only for some pairs and a
    // matching count, not for a fixed list.
    EXPECT_FALSE(from_order.empty());
}

// Goes through the failures in the order the function meets them: unsupported type, invalid type,
// missing output, failing library call. The outputs are preset before the first check, so even a
// refused call leaves NULL and -1.
TEST_F(ZanbIndividDeriveTest, ZcsCarDataIsNotSupportedAndFailuresHandOutNoList) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    ZANBCARDATA car = OrderCar();
    car.Type = ZANB_CARDATA_ZCS;
    std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
    std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
    std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
    FswPswList* list = reinterpret_cast<FswPswList*>(0x1);
    int32_t count = 5;
    // The trace accumulates, so the searches below start at this offset and see only what the next
    // call adds.
    const size_t before = Trace().size();
    EXPECT_EQ(zanbGetIndividFswPswFromFa(&car, &list, &count), 10005);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, -1);
    // The text may be NULL or empty here; EXPECT_STREQ treats the two as different, so NULL is
    // mapped to "" first.
    EXPECT_STREQ(LastError().ErrorText ? LastError().ErrorText : "", "");
    EXPECT_EQ(Trace().find("VALIDATE", before), std::string::npos);
    EXPECT_EQ(Trace().find("coapiSetBaureihe", before), std::string::npos);

    // A type that is neither of the known ones is rejected by the general car data check, with
    // 10002 and a text, before the check that gives 10005.
    car.Type = 3;
    EXPECT_EQ(zanbGetIndividFswPswFromFa(&car, &list, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData->Type' is invalid.");

    ZANBCARDATA order = OrderCar();
    list = reinterpret_cast<FswPswList*>(0x1);
    // Each output is preset independently, so the list is cleared although the count pointer is
    // NULL.
    EXPECT_EQ(zanbGetIndividFswPswFromFa(&order, &list, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FswPswListCount' is <NULL>.");
    EXPECT_EQ(list, nullptr);

    // A failing step: the order of another series.
    std::strcpy(order.Br, "X77");
    count = 5;
    EXPECT_NE(zanbGetIndividFswPswFromFa(&order, &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, -1);
    // The call is named after the caller's field, CarData->Br, where the ASW functions show plain
    // Br.
    EXPECT_NE(Trace().find("During call to 'coapiSetBaureihe( CarData->Br )'."), std::string::npos);
}

// Each case passes through the whole chain: changes set and written to the manual change file,
// library restarted, base set, changes applied, result traced and read back. A change with a known
// FSW replaces its PSW, one with a new FSW is added.
TEST_F(ZanbDeriveTest, AChangeListIsLaidOverTheBaseList) {
    struct Case {
        const char* what;
        std::vector<std::string> base, changes, result;
    } cases[] = {
        {"changes equal to the base",
         {"LICHT@ein", "SPRACHE@deutsch"},
         {"LICHT@ein", "SPRACHE@deutsch"},
         {"LICHT@ein", "SPRACHE@deutsch"}},
        {"a new pair", {"LICHT@ein"}, {"SPRACHE@deutsch"}, {"LICHT@ein", "SPRACHE@deutsch"}},
        {"another PSW", {"LICHT@ein", "SPRACHE@deutsch"}, {"LICHT@aus"}, {"LICHT@aus", "SPRACHE@deutsch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PairList base(c.base), changes(c.changes);
        FswPswList* changed = nullptr;
        int32_t count = 0;
        ASSERT_EQ(zanbChangeFswPsw("X10", base.get(), changes.get(), &changed, &count), 0) << Trace();
        EXPECT_EQ(count, static_cast<int32_t>(c.result.size()));
        EXPECT_EQ(Pairs(changed), c.result);
    }
    // Only the third case's pair is left, which shows that each call replaces the change file
    // instead of appending to it.
    EXPECT_EQ(Work("fsw_psw.man"), "LICHT\r\n\taus\r\n");  // the last change list
}

// The change list is set in the library before it is written out, so a PSW the library rejects
// stops the call ahead of the file.
TEST_F(ZanbDeriveTest, AnUnknownPswWritesNoChangeFile) {
    const PairList base({"LICHT@ein"}), changes({"LICHT@blau"});
    FswPswList* changed = reinterpret_cast<FswPswList*>(0x1);
    int32_t count = 3;
    EXPECT_NE(zanbChangeFswPsw("X10", base.get(), changes.get(), &changed, &count), 0);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Work("fsw_psw.man"), "");
    EXPECT_NE(Trace().find("During call to 'coapiSetFswPswAscii( FirstEntry, fpl_in->Fsw, fpl_in->Psw )'."),
              std::string::npos);
    EXPECT_EQ(zanbChangeFswPsw("X10", base.get(), nullptr, &changed, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FswPswManList' is <NULL>.");
}

TEST_F(ZanbDeriveTest, TheRestartFollowsTheStoredProcessId) {
    const PairList base({"LICHT@ein"}), changes({"SPRACHE@deutsch"});
    FswPswList* changed = reinterpret_cast<FswPswList*>(0x1);
    int32_t count = 3;
    // With the id 0 the restart fails. It comes after the change file is written, so the file
    // below exists although the call hands out no list.
    zanbSetCoapiProcessId(0);
    EXPECT_EQ(zanbChangeFswPsw("X10", base.get(), changes.get(), &changed, &count), 11030);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Work("fsw_psw.man"), "SPRACHE\r\n\tdeutsch\r\n");
    EXPECT_NE(Trace().find("While checking global CoapiProcessId'."), std::string::npos);

    // Process 7 works in a folder of its own; the search path's work folder
    // holds another run's result, which is not taken.
    testutil::WriteFile(env_ / "work/fp_mult1.trc", "FREMD\r\n\tfremd\r\n");
    ASSERT_EQ(coapiInitMultipleProcess(0, nullptr, 7), 0);
    zanbSetCoapiProcessId(7);
    // Kept to show below that the restart leaves the error log where it was.
    const std::string error_log = CEMGetErrorFileName();
    ASSERT_EQ(zanbChangeFswPsw("X10", base.get(), changes.get(), &changed, &count), 0) << Trace();
    EXPECT_EQ(Pairs(changed), (std::vector<std::string>{"LICHT@ein", "SPRACHE@deutsch"}));
    EXPECT_EQ(count, 2);
    std::string work07;
    // The function finds its trace file through this same lookup, so it reads the folder the
    // library wrote to. The planted file in the shared folder must stay unchanged and unread.
    ASSERT_EQ(coapiGetAbsPathInfo("WORKING_DIR", "fp_mult1.trc", &work07), 0);
    EXPECT_NE(work07.find("07"), std::string::npos);
    EXPECT_EQ(CEMGetErrorFileName(), error_log);
    EXPECT_EQ(Work("fp_mult1.trc"), "FREMD\r\n\tfremd\r\n");
}

// A round trip: the net data computed from two pairs are decoded again and must give the same two
// pairs.
TEST_F(ZanbDeriveTest, NetDataOfAListAndTheListOfTheNetData) {
    const PairList pairs({"LICHT@ein", "SPRACHE@deutsch"});
    NettoDataChunk* chunks = nullptr;
    int32_t* counts = nullptr;
    int32_t number = -1;
    // Empties the log so that the count of vehicle jobs below covers only the following call.
    car_.ClearCallLog();
    ASSERT_EQ(zanbGetNettoDataFromCbd("X10", "NDW.C22", pairs.get(), &chunks, &counts, &number), 0)
        << Trace();
    EXPECT_EQ(Calls("apiJob"), 0u);  // no vehicle asked
    ASSERT_EQ(number, 1);
    EXPECT_EQ(chunks[0].Address, 0x280u);
    EXPECT_EQ(chunks[0].ItemLen, 2);
    EXPECT_EQ(chunks[0].MsbFirst, 1);
    // Six bytes, 11 22 33 44 56 78, in items of two bytes make three words. With the high byte
    // first, 11 22 reads as 0x1122.
    EXPECT_EQ(counts[0], 3);
    std::vector<int> items;
    for (const NettoDataItem* i = chunks[0].DataList; i; i = i->next)
        items.push_back(i->WordValue);
    EXPECT_EQ(items, (std::vector<int>{0x1122, 0x3344, 0x5678}));

    FswPswList* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(zanbGetFswPswFromNettoData("X10", "NDW.C22", chunks, number, &list, &count), 0) << Trace();
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{"LICHT@ein", "SPRACHE@deutsch"}));
    EXPECT_EQ(count, 2);
    // The file the decoder was given: the start address, the number of words and the words
    // themselves, all matching the chunk above.
    EXPECT_EQ(Work("nd_code.trc"), "B 00000280,0003,1122,3344,5678\r\n");
    EXPECT_EQ(zanbfreeNettoDataList(chunks, number), 0);
    // The counts are an allocation separate from the chunks and need their own release.
    FreeMem(counts);
}

// Covers both directions. A failure while setting pairs, one while collecting chunks and a refused
// argument all have to leave the outputs as NULL and 0, since they are preset on entry.
TEST_F(ZanbDeriveTest, NetDataFailuresHandOutNothing) {
    const PairList unknown({"LICHT@blau"});
    NettoDataChunk* chunks = reinterpret_cast<NettoDataChunk*>(0x1);
    int32_t* counts = reinterpret_cast<int32_t*>(0x1);
    int32_t number = 4;
    EXPECT_NE(zanbGetNettoDataFromCbd("X10", "NDW.C22", unknown.get(), &chunks, &counts, &number), 0);
    EXPECT_EQ(chunks, nullptr);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(number, 0);
    // NDK.C21 holds a masked word: not a piece of whole bytes or words.
    ASSERT_TRUE(Sget({Ndw("LM_NW"), zanbtest::SgetEntry("NDK", "C21", "NDKSGBD", "DME_NK")}));
    const PairList licht({"LICHT@ein"});
    number = 4;
    EXPECT_EQ(zanbGetNettoDataFromCbd("X10", "NDK.C21", licht.get(), &chunks, &counts, &number), 10005)
        << Trace();
    EXPECT_EQ(chunks, nullptr);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(zanbGetNettoDataFromCbd("X10", "NDW.C22", licht.get(), &chunks, nullptr, &number), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'DataCount' is <NULL>.");

    // The net-data file cannot be written: nothing is decoded.
    std::filesystem::create_directory(env_ / "work/nd_code.trc");
    // The chunk needs no items, because the call is meant to fail at the file, whose name is taken
    // by a directory.
    NettoDataChunk chunk{};
    chunk.Address = 0x280;
    chunk.ItemLen = 2;
    FswPswList* list = reinterpret_cast<FswPswList*>(0x1);
    int32_t count = 2;
    const size_t before = Trace().size();
    EXPECT_EQ(zanbGetFswPswFromNettoData("X10", "NDW.C22", &chunk, 1, &list, &count), 10003);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, -1);
    // Decoding must not start after a failed write, as it could pick up a file from an earlier
    // run.
    EXPECT_EQ(Trace().find("coapiGetFswPswFromNettoData", before), std::string::npos);
    // The directory still blocks the file, so 10002 instead of 10003 shows that arguments are
    // checked before any file is touched.
    EXPECT_EQ(zanbGetFswPswFromNettoData("X10", "NDW.C22", nullptr, 1, &list, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Nettodata' is <NULL>.");
}

}  // namespace
