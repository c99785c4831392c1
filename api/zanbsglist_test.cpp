// Tests of the ECU lists on the fixture vehicle of series X10: its ZCS selects
// KMB_E89, LM_E89 and KM_E89 from the SGET file; IDENT of KMBSGBD answers
// 6912345 and coding index 5, of LMSGBD an eight-character number, and KM_E89
// has no ECU description, so its identification fails. The order
// X10_#0399$205 has the diagnosis groups GRP1 (variant KMBDIAG) and GRP3
// (LMDIAG). Pauses run on the test clock.
#include "api/zanbsglist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

// The text has 13 characters, the count OrderListsAndTheirLimits subtracts when it pads the order
// to a wanted length.
constexpr char kOrder[] = "X10_#0399$205";

// The static helpers build the two kinds of car record and flatten the returned lists to text, so
// one comparison covers every entry, its fields and the order, and a mismatch prints the whole
// list. The vehicle, its call log, the trace and the clock come from the base fixture.
class ZanbSgListTest : public zanbtest::ZanbVehicleTest {
  protected:
    // The braces zero the whole record, so a field that is not filled reads as empty text. It is
    // returned by value, so a test may change its copy freely.
    static ZANBCARDATA ZcsCar() {
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        car.Type = ZANB_CARDATA_ZCS;
        std::strcpy(car.Ident.Zcs.Gm, "5A3000010");
        std::strcpy(car.Ident.Zcs.Sa, "3500000000000000G");
        std::strcpy(car.Ident.Zcs.Vn, "00000000003");
        return car;
    }
    // Type has to match the part of Ident that is filled, because readers choose the part by it.
    // The copy is unchecked: order must fit FaStream with its terminator.
    static ZANBCARDATA OrderCar(const char* order = kOrder) {
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        car.Type = ZANB_CARDATA_FA;
        std::strcpy(car.Ident.Fa.FaStream, order);
        return car;
    }
    // Each entry as "name|index|number|state".
    static std::vector<std::string> Entries(const SgList* list) {
        std::vector<std::string> out;
        // A null list skips the loop and gives an empty vector, so it compares like any other
        // result.
        for (; list; list = list->next)
            out.push_back(std::string(list->Sg) + "|" + list->CodierIndex + "|" + list->HwNr + "|" +
                          std::to_string(list->IdentState));
        return out;
    }
    // Each entry as "group|name|address|hw|zb|state|prog".
    static std::vector<std::string> Groups(const DiagSgList* list) {
        std::vector<std::string> out;
        // Numbers are printed in decimal and empty texts leave two bars side by side: address 0x60
        // shows as 96, and a group without both numbers reads "GRP3|LMDIAG|112|||49|1".
        for (; list; list = list->next)
            out.push_back(std::string(list->GroupName) + "|" + list->DiagName + "|" +
                          std::to_string(list->DiagAdress) + "|" + list->HwSNr + "|" + list->ZbNr + "|" +
                          std::to_string(list->State) + "|" + std::to_string(list->ProgState));
        return out;
    }
    // The names of a walk: GetFirst, then GetNext to the empty name.
    template <typename First, typename Next>
    static std::vector<std::string> Walk(First first, Next next, int mode) {
        std::vector<std::string> names;
        std::string sg;
        // The first name is fetched before the loop, so an empty list yields no names at all.
        EXPECT_EQ(first(mode, &sg), 0);
        // The guard ends a walk that never reaches the empty name. It then returns 50 names, and
        // the caller's comparison fails instead of the test hanging.
        for (int guard = 0; !sg.empty() && guard < 50; ++guard) {
            names.push_back(sg);
            EXPECT_EQ(next(mode, &sg), 0);
        }
        return names;
    }
};

// Runs the same modes through the create functions and the walk functions, since both must refuse
// the same ones for a given family.
TEST_F(ZanbSgListTest, ModesEachFamilyRefuses) {
    const auto zcs = [](int m) {
        return zanbCreateSgListFromZcs("5A3000010", "3500000000000000G", "00000000003", m, nullptr);
    };
    const auto br = [](int m) { return zanbCreateSgListFromBr("X10", m, nullptr); };
    const auto fa = [](int m) { return zanbCreateSgListFromFa(kOrder, "X10", m, nullptr); };
    std::string sg;
    // The elements of a braced list are evaluated from left to right, so each family's GetFirst
    // runs before its GetNext although all six calls share one output string.
    const auto walks = [&](int m) {
        return std::vector<int>{zanbGetFirstSgFromZcs(m, &sg), zanbGetNextSgFromZcs(m, &sg),
                                zanbGetFirstSgFromBr(m, &sg),  zanbGetNextSgFromBr(m, &sg),
                                zanbGetFirstSgFromFa(m, &sg),  zanbGetNextSgFromFa(m, &sg)};
    };
    struct Case {
        int mode;
        std::vector<int> creates;  // ZCS, series, order
        std::vector<int> walk;     // first and next of ZCS, series, order
    };
    // Mode 3 belongs to the series alone and mode 4 to the order alone, while 0 and 5 belong to
    // nobody. In the row of mode 3 the zeros therefore stand at the series' create and at the
    // third and fourth walk.
    const Case cases[] = {
        {0, {10002, 10002, 10002}, {10002, 10002, 10002, 10002, 10002, 10002}},
        {3, {10002, 0, 10002}, {10002, 10002, 0, 0, 10002, 10002}},
        {4, {10002, 10002, 0}, {10002, 10002, 10002, 10002, 0, 0}},
        {5, {10002, 10002, 10002}, {10002, 10002, 10002, 10002, 10002, 10002}},
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // of macro arguments. The streamed mode names the failing row.
        EXPECT_EQ((std::vector<int>{zcs(c.mode), br(c.mode), fa(c.mode)}), c.creates) << c.mode;
        EXPECT_EQ(walks(c.mode), c.walk) << c.mode;
    }
    // The last call of the table is the order's GetNext in mode 5, which is refused, so the stored
    // error is the one of a refused mode.
    EXPECT_STREQ(LastError().ErrorText, "Mode is invalid");
    EXPECT_EQ(Trace().find("VALIDATE"), std::string::npos);
    // Through the export: a ZCS knows no mode 3, an order no mode 2.
    ZANBCARDATA car = ZcsCar();
    SgList* list = nullptr;
    EXPECT_EQ(zanbGetSgList(&car, 3, &list, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "Mode is invalid");
    EXPECT_STREQ(LastError().FunctionName, "zanbGetSgList()");
    car = OrderCar();
    EXPECT_EQ(zanbGetSgList(&car, 2, &list, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "Mode is invalid");
    EXPECT_EQ(list, nullptr);
}

// One ECU whose identification fails must neither end the run nor turn the result into an error;
// it stays in the list and is marked there.
TEST_F(ZanbSgListTest, IdentifiedZcsListKeepsGoingPastAFailingEcu) {
    ZANBCARDATA car = ZcsCar();
    SgList* list = nullptr;
    int count = 0;
    ASSERT_EQ(zanbGetSgList(&car, 4, &list, &count), 0) << Trace();
    // LM_E89 answered, so its state is 1, yet its eight-character number is not taken over and the
    // field stays empty. KM_E89 failed: state 2, with question marks in place of index and number.
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{"KMB_E89|05|6912345|1", "LM_E89|10||1", "KM_E89|??|???????|2"}));
    // The count covers the failed ECU too.
    EXPECT_EQ(count, 3);
    // The next call overwrites the pointer, so the first list has to be released before it.
    zanbFreeSgList(list);
    // The job is tried for KM_E89 as well, hence three. Calls also empties the log: the count
    // after the mode 1 list starts again from nothing.
    EXPECT_EQ(Calls("\"IDENT\""), 3u);
    // Mode 1: the same ECUs, none identified.
    ASSERT_EQ(zanbGetSgList(&car, ZANB_LM_NOSCAN, &list, &count), 0);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"KMB_E89|||0", "LM_E89|||0", "KM_E89|||0"}));
    zanbFreeSgList(list);
    EXPECT_EQ(Calls("\"IDENT\""), 0u);
}

TEST_F(ZanbSgListTest, ScannedListIsIdentified) {
    // Only the ECUs that answer their coding-index job: a silent one fails the scan.
    ASSERT_TRUE(cdhtest::CompileInto(
        env_, "data/x10sget.dat",
        std::string(cdhtest::kSgetHead) +
            "record SGAUSWAHL_VMSGBD \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMBCABD\" \"KMBSGBD\" \"KMB_E89\" "
            "\"P01\"\n"
            "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"LMS\" \"C10\" \"LMCABD\" \"LMSGBD\" \"LM_E89\"\n"));
    // The car is the usual one; what changed is the SGET file, which now selects two ECUs instead
    // of three.
    ZANBCARDATA car = ZcsCar();
    SgList* list = nullptr;
    int count = 0;
    ASSERT_EQ(zanbGetSgList(&car, 2, &list, &count), 0) << Trace();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"KMB_E89|05|6912345|1", "LM_E89|10||1"}));
    EXPECT_EQ(count, 2);
    zanbFreeSgList(list);
    // Both counts are taken from one copy of the log, because Calls would have emptied it after
    // the first.
    const std::string log = car_.CallLog();
    // Two ECUs and two index reads: the scan reads each index once, and the identification that
    // follows does not ask for it again.
    EXPECT_EQ(testutil::CountOf(log, "\"CODIERINDEX_LESEN\""), 2u) << log;
    EXPECT_EQ(testutil::CountOf(log, "\"IDENT\""), 2u);
}

// Storing the overlong name succeeds with 0. The error appears only when the runtime is started
// with it, which makes the start the failing step here.
TEST_F(ZanbSgListTest, AFailingStepOfTheWalkHandsOutNoList) {
    // A runtime that cannot be started (an interface name over 255 characters).
    ASSERT_EQ(zanbSetStringConfiguration(zanbMorvaneSettings(), "Interface", std::string(256, 'i').c_str()),
              0);
    ZANBCARDATA car = ZcsCar();
    // The start value is not null and is never followed, so the null expected below can only have
    // been written by the call.
    SgList* list = reinterpret_cast<SgList*>(&car);
    int count = 0;
    EXPECT_EQ(zanbGetSgList(&car, 4, &list, &count), 10861);
    EXPECT_EQ(list, nullptr);
    // A failure during the work sets the count to -1, whereas the refused arguments in
    // DiagnosisListRefusals leave the caller's count as it was.
    EXPECT_EQ(count, -1);
    EXPECT_STREQ(LastError().FunctionName, "zanbGetSgList()");
    // Without identification the runtime is not needed.
    EXPECT_EQ(zanbGetSgList(&car, 1, &list, &count), 0);
    // The -1 of the failed call is replaced as well, so a failure leaves nothing behind that
    // spoils the next request.
    EXPECT_EQ(count, 3);
    zanbFreeSgList(list);
}

// A null list pointer turns mode 4 into a plain count: no IDENT is sent. The diagnosis list
// differs, as DiagnosisGroupsIdentified shows, because it identifies its groups even then.
TEST_F(ZanbSgListTest, WithoutAListOnlyTheCountIsAnswered) {
    ZANBCARDATA car = ZcsCar();
    // No list can have this count, so the 3 must come from the call.
    int count = -5;
    EXPECT_EQ(zanbGetSgList(&car, 4, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Calls("\"IDENT\""), 0u);
}

TEST_F(ZanbSgListTest, AVehicleWithoutEcusGivesAnEmptyList) {
    // The only record has the selection byte \x65, where the two records of
    // ScannedListIsIdentified have \x64, so the ZCS of the car selects nothing.
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/x10sget.dat",
                             std::string(cdhtest::kSgetHead) +
                                 "record SGAUSWAHL_VM \"S\\x65\\x00\" \"KMX\" \"C01\" \"KM_ALT\" \"P02\"\n"));
    ZANBCARDATA car = ZcsCar();
    SgList* list = reinterpret_cast<SgList*>(&car);  // must be replaced
    int count = -5;
    // An empty vehicle is a success with a null list and a count of 0. Callers must tell it from a
    // failure by the return code, not by the pointer.
    EXPECT_EQ(zanbGetSgList(&car, 4, &list, &count), 0) << Trace();
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

// Pins where each Create leaves the position. After the ZCS list it stands on the first entry, so
// GetNext gives the second; after the series' mode 1 list it stands before the first, so GetNext
// gives the first.
TEST_F(ZanbSgListTest, GetNextAfterCreateSkipsTheFirstEntry) {
    int count = 0;
    std::string sg;
    ASSERT_EQ(zanbCreateSgListFromZcs("5A3000010", "3500000000000000G", "00000000003", 1, &count), 0);
    EXPECT_EQ(zanbGetNextSgFromZcs(1, &sg), 0);
    EXPECT_EQ(sg, "LM_E89");
    // GetFirst goes back to the start, so the walk is complete although GetNext has already moved
    // the position.
    EXPECT_EQ(Walk(zanbGetFirstSgFromZcs, zanbGetNextSgFromZcs, 1),
              (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89"}));
    EXPECT_EQ(zanbGetNextSgFromZcs(1, &sg), 0);  // past the end
    // The end is reported by an empty name together with return code 0, so a loop has to test the
    // name and not the code.
    EXPECT_EQ(sg, "");
    // The series' mode 1 list starts at its first entry.
    ASSERT_EQ(zanbCreateSgListFromBr("X10", 1, &count), 0);
    EXPECT_EQ(zanbGetNextSgFromBr(1, &sg), 0);
    std::string first;
    // GetFirst names the same entry that GetNext has just returned, which shows that nothing was
    // skipped.
    EXPECT_EQ(zanbGetFirstSgFromBr(1, &first), 0);
    EXPECT_EQ(sg, first);
    EXPECT_EQ(zanbGetFirstSgFromBr(1, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Sg' is <NULL>.");
}

TEST_F(ZanbSgListTest, SeriesScanAppendsTheCodingIndex) {
    // Three entries go in and two come out: stumm is missing from the count and from the walk, and
    // its absence does not make the scan fail.
    Family("S KMB_E89 X10CABD KMBSGBD 1 0\nS XYZ_E89 X10CABD XYZSGBD 1 0\nS stumm x10cabd stumm 1 0\n");
    // The index is set to 0A so that XYZ_E89 can be told from KMB_E89 with its 05, both in the
    // scan list and in the single query further down.
    car_.Describe("xyzsgbd.prg",
                  "job CODIERINDEX_LESEN\n  text CI = \"0A\"\n  text HW = \"\"\n  text SW = \"\"\n"
                  "  text VERSION = \"\"\n");
    int count = 0;
    ASSERT_EQ(zanbCreateSgListFromBr("X10", 2, &count), 0) << Trace();
    EXPECT_EQ(count, 2);
    // A scanned name is the ECU name, a dot and its index: KMB_E89 with 05 becomes KMB_E89.05. The
    // names of the mode 1 lists carry no such ending.
    EXPECT_EQ(Walk(zanbGetFirstSgFromBr, zanbGetNextSgFromBr, 2),
              (std::vector<std::string>{"KMB_E89.05", "XYZ_E89.0A"}));
    // The scan list, like the ZCS list, after a Create: the second entry.
    ASSERT_EQ(zanbCreateSgListFromBr("X10", 2, &count), 0);
    std::string sg;
    EXPECT_EQ(zanbGetNextSgFromBr(2, &sg), 0);
    EXPECT_EQ(sg, "XYZ_E89.0A");
    std::string index;
    // The single query takes the plain name, without the dot and index that the scan list adds,
    // and answers with the index alone.
    EXPECT_EQ(zanbGetCodierIndexFromSg("X10", "XYZ_E89", &index), 0);
    EXPECT_EQ(index, "0A");
    EXPECT_EQ(zanbGetCodierIndexFromSg("X10", "XYZ_E89", nullptr), 10002);
}

TEST_F(ZanbSgListTest, OrderListsAndTheirLimits) {
    // 13 characters of order and 2036 of padding make 2049, which is refused as too long.
    const std::string long_order = "X10_#0399$205" + std::string(2049 - 13, '*');
    int count = 7;
    EXPECT_EQ(zanbCreateSgListFromFa(long_order.c_str(), "X10", 1, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FaStream' is too long (ZANB_MAX_FASTREAM_LEN - 1 allowed only).");
    // The trace also holds 10001, while the caller gets 10002.
    EXPECT_NE(Trace().find("10001"), std::string::npos);
    // A refused argument leaves the caller's count untouched.
    EXPECT_EQ(count, 7);
    // X100 has four characters and is refused, while X10 with its three is accepted everywhere
    // else.
    EXPECT_EQ(zanbGetSgListFromFa(kOrder, "X100", 1, nullptr, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    // Mode 1 walks the SGET list of the order; the list's mode 4 identifies.
    ZANBCARDATA car = OrderCar();
    SgList* list = nullptr;
    ASSERT_EQ(zanbGetSgList(&car, 1, &list, &count), 0) << Trace();
    std::vector<std::string> names;
    // The names are copied out here because the entries are gone after the free below.
    for (const SgList* e = list; e; e = e->next)
        names.push_back(e->Sg);
    zanbFreeSgList(list);
    EXPECT_EQ(names, (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89"}));
    EXPECT_EQ(count, 3);
    // Mode 4 reads the coding indices first: KMB_E89 with index 05 brings
    // DME_E89 through the SGVT file.
    ASSERT_EQ(zanbCreateSgListFromFa(kOrder, "X10", 4, &count), 0);
    std::string sg;
    // The position after Create is the same as for the ZCS list: on the first entry, so the second
    // is returned.
    EXPECT_EQ(zanbGetNextSgFromFa(4, &sg), 0);
    EXPECT_EQ(sg, "LM_E89");
    // DME_E89 comes after the three ECUs of the SGET file, because it is added only once the index
    // of KMB_E89 is known.
    EXPECT_EQ(Walk(zanbGetFirstSgFromFa, zanbGetNextSgFromFa, 4),
              (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89", "DME_E89"}));
    // Read directly before the identification, so that the difference below holds only the pauses
    // of that one call.
    const int64_t before = clock_.NowMicros();
    ASSERT_EQ(zanbGetSgList(&car, 4, &list, &count), 0);
    int failed = 0;
    for (const SgList* e = list; e; e = e->next) {
        EXPECT_NE(e->IdentState, 0);
        // The comparison binds tighter than the addition, so each entry adds 1 if its state is 2
        // and otherwise 0.
        failed += e->IdentState == 2;
    }
    zanbFreeSgList(list);
    EXPECT_EQ(failed, 1);  // KM_E89: no ECU description
    // One failed ECU costs exactly one pause; the ones that answer add none. On the test clock
    // nobody really waits.
    EXPECT_EQ(clock_.NowMicros() - before, kZanbIdentFailurePauseMicros);
    // The trace writes state '3' for the ECU whose list entry has IdentState 2, so the two numbers
    // must not be compared with each other.
    EXPECT_NE(Trace().find("(State='3', Sg='KM_E89', Busycount=0)"), std::string::npos);
}

TEST_F(ZanbSgListTest, DiagnosisGroupsIdentified) {
    ZANBCARDATA car = OrderCar();
    DiagSgList* list = nullptr;
    int count = 0;
    ASSERT_EQ(zanbGetDiagSgList(&car, 4, &list, &count), 0) << Trace();
    EXPECT_EQ(count, 2);
    // GRP1 has both numbers and the plain state 1. The 49 of GRP3 is 1 for the answer plus 48 for
    // the two flags of an invalid number, the same three flags
    // GroupIdentifiedWithItsAifAndProgrammingState spells out by name.
    EXPECT_EQ(Groups(list),
              (std::vector<std::string>{"GRP1|KMBDIAG|96|6912345|6900001|1|3", "GRP3|LMDIAG|112|||49|1"}));
    zanbFreeDiagSgList(list);
    ASSERT_EQ(zanbGetDiagSgList(&car, 1, &list, &count), 0);
    // Without identification only the group name is known: the address is -1, the state 0 and the
    // texts are empty.
    EXPECT_EQ(Groups(list), (std::vector<std::string>{"GRP1||-1|||0|0", "GRP3||-1|||0|0"}));
    zanbFreeDiagSgList(list);
    // Empties the call log, so the search below cannot find IDENT calls of the earlier mode 4
    // request.
    Calls("");
    // Without a list every group is still identified.
    count = 0;
    EXPECT_EQ(zanbGetDiagSgList(&car, 4, nullptr, &count), 0);
    EXPECT_EQ(count, 2);
    const std::string log = car_.CallLog();
    EXPECT_NE(log.find("\"GRP1\", \"IDENT\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"GRP3\", \"IDENT\""), std::string::npos);
}

TEST_F(ZanbSgListTest, DiagnosisListRefusals) {
    ZANBCARDATA car = ZcsCar();
    DiagSgList* list = nullptr;
    int count = 9;
    EXPECT_EQ(zanbGetDiagSgList(&car, 1, &list, &count), 10005);
    // The same car gets 10005 in mode 1 and 10002 in mode 2: the mode is checked before the kind
    // of car.
    EXPECT_EQ(zanbGetDiagSgList(&car, 2, &list, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "Mode is invalid");
    car = OrderCar();
    EXPECT_EQ(zanbGetDiagSgList(&car, 2, &list, &count), 10002);
    // Neither a ZCS nor an order, so the type itself is refused, although the mode is a valid one.
    car.Type = 3;
    EXPECT_EQ(zanbGetDiagSgList(&car, 1, &list, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData->Type' is invalid.");
    EXPECT_EQ(zanbGetDiagSgList(nullptr, 1, &list, &count), 10002);
    // None of the five refusals has touched the outputs: the list is still null and the count
    // still 9.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 9);
}

TEST_F(ZanbSgListTest, OnlyTheInterfaceErrorDropsTheDiagnosisList) {
    ZANBCARDATA car = OrderCar();
    DiagSgList* list = nullptr;
    int count = 0;
    // A group that does not answer is listed with its state.
    car_.Describe("grp3.prg", "job IDENT\n  noanswer\n");
    ASSERT_EQ(zanbGetDiagSgList(&car, 4, &list, &count), 0) << Trace();
    // GRP3 keeps its place with state 2 and the empty values of an unidentified group, while GRP1
    // before it stays complete.
    EXPECT_EQ(Groups(list),
              (std::vector<std::string>{"GRP1|KMBDIAG|96|6912345|6900001|1|3", "GRP3||-1|||2|0"}));
    zanbFreeDiagSgList(list);
    // The interface error of the runtime (25 becomes 2022) drops the whole list.
    car_.Describe("grp3.prg", "job IDENT\n  error 25 \"interface\"\n");
    // Cleared so that no address of the freed list remains in it.
    list = nullptr;
    // GRP1 answers before GRP3 reports the error, yet its entry is not handed out either.
    EXPECT_EQ(zanbGetDiagSgList(&car, 4, &list, &count), 2022);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_STREQ(LastError().FunctionName, "zanbGetDiagSgList()");
}

TEST_F(ZanbSgListTest, EmptyGroupNamesAreSkipped) {
    // The replaced table names its groups in two kinds of record: GRP1 and an empty name in SGFAM,
    // GRP3 in ASW. The empty name stands between the two real ones, so skipping it must not end
    // the search.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10dst.000",
                                     "short\ntype 0 DATEINAME S NAME\ntype 1 SGFAM SS GRP,SGFAM\n"
                                     "type 2 ASW SA GRP,AUFTRAGSAUSDRUCK\ntype 3 ASW2 A AUFTRAGSAUSDRUCK\n"
                                     "record DATEINAME \"X10DST.000\"\nrecord SGFAM \"GRP1\" \"KMB_E89\"\n"
                                     "record SGFAM \"\" \"LM_E89\"\nrecord ASW \"GRP3\" \"S\\x64\\x00\"\n"));
    ZANBCARDATA car = OrderCar();
    DiagSgList* list = nullptr;
    int count = 0;
    ASSERT_EQ(zanbGetDiagSgList(&car, 1, &list, &count), 0) << Trace();
    // Counts the groups that are kept, not the three records read.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Groups(list), (std::vector<std::string>{"GRP1||-1|||0|0", "GRP3||-1|||0|0"}));
    zanbFreeDiagSgList(list);
}

// --- The identification of one group ---------------------------------------------

TEST_F(ZanbSgListTest, GroupWithOnlyItsStateRunsOneJob) {
    int32_t state = -1;
    // A null output means that its value is not wanted, and the jobs that would only serve such
    // outputs are not run. IDENT alone is enough for the state.
    EXPECT_EQ(zanbGetSgDiagInfo("GRP3", nullptr, nullptr, nullptr, nullptr, nullptr, &state, nullptr), 0);
    // The hardware number is judged from IDENT even though it was not asked for. The flag for the
    // other number is absent, since nothing that reads it has run.
    EXPECT_EQ(state, ZANB_ECU_ANSWERED | ZANB_ECU_HWSNR_INVALID);
    EXPECT_EQ(Calls("__apiJob("), 1u);
    EXPECT_EQ(zanbGetSgDiagInfo("GRP1", nullptr, nullptr, nullptr, nullptr, nullptr, &state, nullptr), 0);
    EXPECT_EQ(state, ZANB_ECU_ANSWERED);
    EXPECT_EQ(zanbGetSgDiagInfo("", nullptr, nullptr, nullptr, nullptr, nullptr, &state, nullptr), 10002);
}

TEST_F(ZanbSgListTest, GroupIdentifiedWithItsAifAndProgrammingState) {
    int32_t address = 0, free_aif = 0, state = 0, prog = 0;
    // The sizes are 20 characters and 7 digits plus a terminator. Every text starts as "x", so an
    // unwritten field would show.
    char name[21] = "x", hw[8] = "x", zb[8] = "x";
    ASSERT_EQ(zanbGetSgDiagInfo("GRP1", &address, name, hw, zb, &free_aif, &state, &prog), 0) << Trace();
    EXPECT_EQ(address, 0x60);
    EXPECT_STREQ(name, "KMBDIAG");
    EXPECT_STREQ(hw, "6912345");
    EXPECT_STREQ(zb, "6900001");
    EXPECT_EQ(free_aif, 12);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(prog, 3);
    const std::string log = car_.CallLog();
    // The later jobs go to the variant KMBDIAG that IDENT reported, not to the group name GRP1.
    EXPECT_NE(log.find("\"KMBDIAG\", \"AIF_LESEN\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"KMBDIAG\", \"FLASH_PROGRAMMIER_STATUS_LESEN\""), std::string::npos);
    // The variables still hold the values of GRP1, so the empty texts and the 0 prove that each
    // output is reset when the ECU has no value for it.
    ASSERT_EQ(zanbGetSgDiagInfo("GRP3", &address, name, hw, zb, &free_aif, &state, &prog), 0);
    EXPECT_STREQ(name, "LMDIAG");
    EXPECT_STREQ(hw, "");
    EXPECT_STREQ(zb, "");
    EXPECT_EQ(free_aif, 0);
    EXPECT_EQ(state, ZANB_ECU_ANSWERED | ZANB_ECU_ZBNR_INVALID | ZANB_ECU_HWSNR_INVALID);
    EXPECT_EQ(prog, 1);  // answered 98
    // A variant name longer than the field is cut to 20 characters.
    car_.Describe("grp9.prg",
                  "variant ABCDEFGHIJKLMNOPQRSTUVWXYZ\njob IDENT\n  text ID_VALDRA_NR = 1234567\n");
    ASSERT_EQ(zanbGetSgDiagInfo("GRP9", nullptr, name, nullptr, nullptr, nullptr, &state, nullptr), 0);
    // T is the 20th letter; the terminator takes the last of the 21 bytes.
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(ZanbSgListTest, AnEndJobErrorIsRepeatedOnce) {
    car_.Describe("grp1.prg", "job IDENT\n  error 108 \"end job\"\n");
    int32_t address = 5, state = 0;
    char name[21] = "x";
    // The repeat meets the same error, so 108 reaches the caller. The outputs are still set: no
    // answer, address -1 in place of 5, and an empty name.
    EXPECT_EQ(zanbGetSgDiagInfo("GRP1", &address, name, nullptr, nullptr, nullptr, &state, nullptr), 108);
    EXPECT_EQ(state, ZANB_ECU_NO_ANSWER);
    EXPECT_EQ(address, -1);
    EXPECT_STREQ(name, "");
    // One first attempt and one repeat; a second failure is not followed by a third try.
    EXPECT_EQ(Calls("\"GRP1\", \"IDENT\""), 2u);
    EXPECT_NE(Trace().find("Repeating MORVANE call due to END JOB ERROR (SYS-0018)"), std::string::npos);
}

}  // namespace
