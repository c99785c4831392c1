// Tests of the ASWs by coding indices, the merge into the coding library's
// table of coding indices and the coding of an ECU with a list, on the fixture
// vehicle of series X10 (its SGVT file: KMB_E89 with coding index 05 brings
// DME_VERBAUT under ZEIT_0399, which the fixture key sets).
#include "api/zanbcilist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/zanbcode_test_util.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A caller's SgCIList of the pairs (texts owned by the holder).
class CIList {
  public:
    // The entries point into this object's own strings and at each other, so a copy would still
    // point into the original; keep the holder in place while its list is in use. The size is
    // taken from pairs_ because the parameter has already been moved from.
    explicit CIList(Pairs pairs) : pairs_(std::move(pairs)), entries_(pairs_.size()) {
        for (size_t i = 0; i < pairs_.size(); ++i) {
            entries_[i].Sg = pairs_[i].first.data();
            entries_[i].CI = pairs_[i].second.data();
            // The vector has its full size before the loop, so these addresses stay valid. Two
            // pairs give entry 0 pointing to entry 1, and entry 1 ending the list with a null.
            entries_[i].next = i + 1 < pairs_.size() ? &entries_[i + 1] : nullptr;
        }
    }
    // An empty holder hands out a null pointer, which the functions under test see as no list at
    // all.
    const SgCIList* get() const { return entries_.empty() ? nullptr : entries_.data(); }

  private:
    // Must stay declared before entries_, whose size is taken from it during construction.
    Pairs pairs_;
    std::vector<SgCIList> entries_;
};

// The coding library's table of coding indices in its order.
Pairs Table() {
    // The library keeps the position between calls: 1 starts at the first pair, 0 asks for the
    // next one, and an answer other than 1 ends the walk.
    Pairs table;
    std::string sg, ci;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &ci) == 1; first = 0)
        table.emplace_back(sg, ci);
    return table;
}

void FillTable(const Pairs& pairs) {
    // Besides dropping the mark, this call has to empty the table: the case with an empty table
    // puts no pair and then expects nothing but the list's two.
    coapiClearCILesenErfolgt();
    for (const auto& [sg, ci] : pairs)
        ASSERT_EQ(coapiPutSgIdInfo(sg.c_str(), ci.c_str()), 0);
}

// The ASW names of a list; the list freed.
std::vector<std::string> Names(AswList* list) {
    // The names are copied before the list goes, so a caller may use them afterwards but must not
    // touch the list again. A null list gives no names and is not freed.
    std::vector<std::string> names;
    for (const AswList* e = list; e; e = e->next)
        names.push_back(e->AswName);
    if (list) zanbFreeAswList(list);
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class ZanbCIListTest : public zanbtest::ZanbVehicleTest {
  protected:
    static ZANBCARDATA ZcsCar() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        // Zeroed first, so that fields not set below hold empty texts. The strcpy calls check no
        // length; a longer value here must still fit its field.
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_ZCS;
        std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
        std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
        std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
        return car;
    }
};

TEST_F(ZanbCIListTest, AListIsMergedIntoTheTable) {
    // One character over the limit: 22 where 21 are allowed.
    const std::string long_sg(kZanbSgCIMaxSg + 1, 'S');
    struct Case {
        const char* what;
        Pairs table;
        // Without a value the function gets a null pointer, which differs from a list that was
        // given.
        std::optional<Pairs> list;
        // Zero or more is the exact code expected. A negative value asks for just some non-zero
        // code, and then result and equal_lines are not looked at.
        int rc;
        Pairs result;
        size_t equal_lines;
    } cases[] = {
        {"the list's index wins, its new ECU is appended",
         {{"ABC", "12"}, {"DEF", "34"}},
         Pairs{{"DEF", "56"}, {"GHI", "78"}},
         0,
         {{"ABC", "12"}, {"DEF", "56"}, {"GHI", "78"}},
         1},
        {"an empty table", {}, Pairs{{"ABC", "12"}, {"DEF", "34"}}, 0, {{"ABC", "12"}, {"DEF", "34"}}, 0},
        {"no list refills the table",
         {{"ABC", "12"}, {"DEF", "34"}},
         std::nullopt,
         0,
         {{"ABC", "12"}, {"DEF", "34"}},
         0},
        {"an ECU name too long", {{"ABC", "12"}}, Pairs{{long_sg, "56"}}, 10001, {{"ABC", "12"}}, 0},
        {"a coding index too long", {{"ABC", "12"}}, Pairs{{"ABC", "5678"}}, 10001, {{"ABC", "12"}}, 0},
        {"an empty coding index", {{"ABC", "12"}}, Pairs{{"GHI", ""}}, -1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillTable(c.table);
        const CIList list(c.list.value_or(Pairs{}));
        // The trace grows over the cases, so the position before the call separates this case's
        // lines from those of earlier ones.
        const size_t before = Trace().size();
        const int rc = zanbUpdateCIList(c.list ? list.get() : nullptr);
        if (c.rc < 0) {  // refused by the table: the pairs before it stay
            EXPECT_NE(rc, 0);
            EXPECT_NE(
                Trace().find("During internal call to 'CW_PutSgIdInfo( pstList->Sg, pstList->CI )'.", before),
                std::string::npos);
            EXPECT_EQ(Table(), (Pairs{{"ABC", "12"}}));
            continue;
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(Table(), c.result);
        EXPECT_EQ(testutil::CountOf(Trace().substr(before), ", Found equal SG: "), c.equal_lines);
    }
    // Checks the wording of the line for an ECU already in the table: DEF goes from 34 to 56 and
    // the trace names the new index.
    FillTable({{"ABC", "12"}, {"DEF", "34"}});
    const size_t before = Trace().size();
    const CIList list(Pairs{{"DEF", "56"}, {"GHI", "78"}});
    ASSERT_EQ(zanbUpdateCIList(list.get()), 0);
    EXPECT_NE(Trace().find(", Found equal SG: DEF, new CI: 56", before), std::string::npos);
}

TEST_F(ZanbCIListTest, GivenCodingIndicesSelectAswsWithoutAScan) {
    ZANBCARDATA car = ZcsCar();
    const CIList list(Pairs{{"KMB_E89", "05"}});
    AswList* asws = nullptr;
    // Starts at a value no list can have, so the comparison below fails if the count is not
    // written.
    int32_t count = -1;
    ASSERT_EQ(zanbReadAswByCIList(&car, list.get(), ZANB_CI_GIVEN, &asws, &count), 0) << Trace();
    // No job for reading a coding index ran, although DME_VERBAUT depends on one: the index 05
    // came from the given pair.
    EXPECT_EQ(Calls("CODIERINDEX_LESEN"), 0u);
    const std::vector<std::string> names = Names(asws);
    EXPECT_EQ(count, static_cast<int32_t>(names.size()));
    EXPECT_TRUE(Has(names, "DME_VERBAUT"));
    EXPECT_TRUE(Has(names, "ZEIT_0399"));
    EXPECT_EQ(Table(), (Pairs{{"KMB_E89", "05"}}));
    EXPECT_EQ(coapiGetCILesenErfolgt(), 1);
}

TEST_F(ZanbCIListTest, WhenNoEcuAnswersTheScanTheGivenPairsStandIn) {
    for (const char* sgbd : {"kmbsgbd", "lmsgbd", "kmsgbd", "dmesgbd"})
        car_.ReplaceEcu(std::string(sgbd) + ".prg", "job CODIERINDEX_LESEN\n  noanswer\n");
    ZANBCARDATA car = ZcsCar();
    const CIList list(Pairs{{"KMB_E89", "05"}});
    AswList* asws = nullptr;
    ASSERT_EQ(zanbReadAswByCIList(&car, list.get(), ZANB_CI_SCAN, &asws, nullptr), 0) << Trace();
    EXPECT_GT(Calls("CODIERINDEX_LESEN"), 0u);  // the vehicle was scanned
    EXPECT_TRUE(Has(Names(asws), "DME_VERBAUT"));
    // The pair is in the table although the scan brought nothing, so the ASWs above were selected
    // with the given index.
    EXPECT_EQ(Table(), (Pairs{{"KMB_E89", "05"}}));
}

// Mode 2 is neither of the two named modes used above. The pair for KMB_E89 then has no effect:
// DME_VERBAUT is missing from the names and the runtime is not started.
TEST_F(ZanbCIListTest, AnotherModeTakesTheKeysAswsWithoutTheRuntime) {
    ZANBCARDATA car = ZcsCar();
    const CIList list(Pairs{{"KMB_E89", "05"}});
    AswList* asws = nullptr;
    ASSERT_EQ(zanbReadAswByCIList(&car, list.get(), 2, &asws, nullptr), 0) << Trace();
    EXPECT_EQ(Calls("apiInit"), 0u);
    EXPECT_EQ(Names(asws), (std::vector<std::string>{"ZEIT_0399", "NAVI", "XENON", "SONDER_999"}));

    // An over-long pair changes nothing; the count is 0 after the checks.
    FillTable({{"ABC", "12"}});
    const CIList too_long(Pairs{{"KMB_E89", "0505"}});
    // A marker address that is compared but never followed; it shows that a refused call leaves
    // the caller's list pointer alone.
    asws = reinterpret_cast<AswList*>(0x1);
    int32_t count = 7;
    EXPECT_EQ(zanbReadAswByCIList(&car, too_long.get(), ZANB_CI_GIVEN, &asws, &count), 10001);
    EXPECT_EQ(asws, reinterpret_cast<AswList*>(0x1));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Table(), (Pairs{{"ABC", "12"}}));
    // A missing output pointer is refused earlier than an over-long pair: here the count keeps its
    // 7, while above it had become 0.
    count = 7;
    EXPECT_EQ(zanbReadAswByCIList(&car, nullptr, 0, nullptr, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'AswList' is <NULL>.");
    EXPECT_EQ(count, 7);
}

class ZanbCodeExtTest : public zanbtest::ZanbCodingTest {};

TEST_F(ZanbCodeExtTest, AListIsLaidOverTheDefaultCoding) {
    ZANBCARDATA car = ZcsCar();
    // The coding with a list takes the VIN with its check character.
    ASSERT_EQ(coapiSetFgNr(car.FgNr, 1), 0);
    std::strcpy(car.FgNr, coapiGetFgNr().c_str());
    // The casts let literals stand in fields that are not const, so this holds only as long as the
    // call does not write to them.
    FswPswList pair{const_cast<char*>("LICHT"), const_cast<char*>("aus"), nullptr};
    ASSERT_EQ(zanbCodeSgByFswPswListExt(&car, "LM_NW", &pair), 0) << Trace();
    EXPECT_EQ(Memory("NDWASGBD"), (std::vector<int>{0, 0, 0, 0, 0x56, 0x78}));
    EXPECT_NE(Trace().find("NaelNr"), std::string::npos);
    // The three refusals below share code 10002, so the text is compared as well to see which
    // argument was named.
    EXPECT_EQ(zanbCodeSgByFswPswListExt(&car, "LM_NW", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FswPswList' is <NULL>.");
    EXPECT_EQ(zanbCodeSgByFswPswListExt(&car, "", &pair), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Sg' is empty.");
    EXPECT_EQ(zanbCodeSgByFswPswListExt(nullptr, "LM_NW", &pair), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData' is <NULL>.");
}

}  // namespace
