// Tests of data-set programming's ECU questions: the member of a number, the
// configuration row, the global coding script and address, the number tables
// and the ECU jobs on the fixture series with its data-set part (data mode 2,
// a simulated vehicle with the ECUs DMEKFSGBD and EGSKFSGBD and the coding
// script X10PABD); the refresh of the general data and a data-mode-1 lookup on
// the data-set fixture installation (testdata/kftree) through its rule files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/kfdirs.h"
#include "faultinject/readfault.h"
#include "coding/coapi/coapipar.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/kfseries_test_util.h"
#include "coding/script/lfcdhdia.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"

namespace {

namespace fs = std::filesystem;
using kfseries::KfSeriesTest;
using Lines = std::vector<std::string>;

// The entries of module COAPIKF as "code module function step" lines (the
// readers below it report their own failures as well).
Lines Ours() {
    Lines out;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        const CEMError* e = CEMGetErrorEntry(i);
        if (e->module == "COAPIKF")
            out.push_back(std::to_string(e->code) + " " + e->module + " " + e->function + " " +
                          std::to_string(e->step));
    }
    return out;
}

// ---------------------------------------------------------------- members

TEST_F(KfSeriesTest, TheMemberOfANumber) {
    struct Case {
        const char* number;
        int code;
        const char* member;
        int is_hwnr;
        const char* preferred;
        Lines errors;
    };
    const Case cases[] = {
        {"0", 1003, "", 0, "", {"1003 COAPIKF coapiKfGetSgMember 1"}},
        {"ZB1000001", 1003, "", 0, "", {"1003 COAPIKF coapiKfGetSgMember 1"}},
        {"4294967296", 1003, "", 0, "", {"1003 COAPIKF coapiKfGetSgMember 1"}},
        // RADIO's table is missing; DME comes before DME2, which holds the number too.
        {"1000001", 0, "0112", 0, "DME", {}},
        {"7000001;", 0, "0450", 0, "DME2", {}},
        {"5000001", 0, "031F", 0, "KOMBI", {}},
        // A record without ZBNR names a hardware number.
        {"3333333", 0, "031F", 1, "KOMBI", {}},
        {"9999999", 3000, "", 0, "", {"3000 COAPIKF coapiKfGetSgMember 8"}},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        kfSetPrefSgName("");
        std::string member = "old", preferred;
        int is_hwnr = -1;
        EXPECT_EQ(coapiKfGetSgMember(c.number, &member, &is_hwnr), c.code) << c.number;
        EXPECT_EQ(member, c.member) << c.number;
        EXPECT_EQ(is_hwnr, c.is_hwnr) << c.number;
        kfGetPrefSgName(&preferred);
        EXPECT_EQ(preferred, c.preferred) << c.number;
        EXPECT_EQ(Ours(), c.errors) << c.number;
    }
}

TEST_F(KfSeriesTest, AnAssemblyTableWithoutVersionEndsTheSearch) {
    ASSERT_TRUE(Konv("zbdme.dat",
                     "short\ntype 3 ZB LLLSSBB ZBNR,TYPNR,HWNR,SWNR,AM,PIN,ANZSG\n"
                     "record ZB 1000001 2000001 1234567 \"SW0000001\" \"AM01\" 1 2\n"));
    std::string member;
    // DME2, later in the configuration, holds the number.
    EXPECT_EQ(coapiKfGetSgMember("7000001", &member, nullptr), 3010);
    EXPECT_EQ(member, "");
    EXPECT_EQ(Ours(), Lines{"3010 COAPIKF coapiKfGetSgMember 7"});
    // A record with neither number cannot be read: 1022, left to the record
    // reader's own report.
    ASSERT_TRUE(Konv("zbdme.dat",
                     "short\ntype 2 VER S KFNAME\ntype 5 XX S NAME\n"
                     "record VER \"KFCONF07.DA2\"\nrecord XX \"broken\"\n"));
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfGetSgMember("7000001", &member, nullptr), 1022);
    EXPECT_EQ(Ours(), Lines{});
}

TEST_F(KfSeriesTest, TheConfigurationRowOfAMember) {
    std::string sgbez, cabd, csgbd, his, zusb, dir, hwh;
    char kenn = 0;
    EXPECT_EQ(coapiKfReadKfConfTabD2("", &sgbez, &cabd, &csgbd, &his, &zusb, &kenn, &dir, &hwh), 1003);
    EXPECT_EQ(Errors(), Lines{"1003 COAPIKF checkAndReplaceSgMember 2"});
    CEMResetErrorList(0);
    // The script and description names are cut at their first point.
    ASSERT_EQ(coapiKfReadKfConfTabD2("0240", &sgbez, &cabd, &csgbd, &his, &zusb, &kenn, &dir, &hwh), 0);
    const std::string konv = kfdirsGetKfDataDir() + "konv\\";
    EXPECT_EQ(sgbez, "EGS");
    EXPECT_EQ(cabd, "x10pabd");
    EXPECT_EQ(csgbd, "egskfsgbd");
    EXPECT_EQ(zusb, konv + "zbegs.dat");
    EXPECT_EQ(kenn, 'P');
    EXPECT_EQ(dir, "egs");
    // An empty member is the current one; every output may be left out.
    ASSERT_EQ(coapiKfSetSgMember("01a2x"), 0);
    EXPECT_EQ(
        coapiKfReadKfConfTabD2("", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1000);
    EXPECT_EQ(Ours(), Lines{"1000 COAPIKF coapiKfReadKfConfTabD2 2"});
    ASSERT_EQ(coapiKfSetSgMember("0112"), 0);
    // A member too long for its buffer is refused and the current one kept.
    EXPECT_EQ(coapiKfSetSgMember(std::string(33, '1').c_str()), 1003);
    ASSERT_EQ(coapiKfReadKfConfTabD2(nullptr, &sgbez, nullptr, &csgbd, &his, nullptr, nullptr, nullptr, &hwh),
              0);
    EXPECT_EQ(sgbez, "DME");
    EXPECT_EQ(csgbd, "dmekfsgbd");
    EXPECT_EQ(his, konv + "hisdme.dat");
    EXPECT_EQ(hwh, konv + "hwhdme.dat");
}

TEST_F(KfSeriesTest, TheAddressOfAMember) {
    std::string address = "old";
    EXPECT_EQ(coapiKfGetEcuAddrFromSgMember("AB1F", &address), 0);
    EXPECT_EQ(address, "1F");
    EXPECT_EQ(coapiKfGetEcuAddrFromSgMember("0112", &address), 0);
    EXPECT_EQ(address, "12");
    EXPECT_EQ(coapiKfGetEcuAddrFromSgMember("01XY", &address), 2000);
    EXPECT_EQ(address, "");
    EXPECT_EQ(coapiKfGetEcuAddrFromSgMember(nullptr, &address), 2000);
    EXPECT_EQ(coapiKfGetEcuAddrFromSgMember("0112", nullptr), 2000);
    EXPECT_EQ(Ours(), (Lines{"2000 COAPIKF coapiKfGetEcuAddrFromSgMember 3",
                             "2000 COAPIKF coapiKfGetEcuAddrFromSgMember 2",
                             "2000 COAPIKF coapiKfGetEcuAddrFromSgMember 1"}));
}

TEST_F(KfSeriesTest, TheOneQuestionForwards) {
    uint16_t count = 0;
    EXPECT_EQ(coapiKfGetNrOfPriosFromSgMember("0112", &count), 0);
    EXPECT_EQ(count, 1);
    std::string out;
    EXPECT_EQ(coapiKfGetSgMemberFromLongName("kombi", &out), 0);
    EXPECT_EQ(out, "031F");
    EXPECT_EQ(coapiKfConvertSgMemberWithNumber("0450", 1, &out), 0);
    EXPECT_EQ(out, "0450");
    EXPECT_EQ(coapiKfConvertSgMemberWithAddress("0112", "13", &out), 3025);
    EXPECT_EQ(coapiKfGetTextFromInfoFile2("0112", &out), 0);
    EXPECT_EQ(out, "Motorsteuerung");
    EXPECT_EQ(coapiKfGetTextFromInfoFile2("0240", &out), 0);
    EXPECT_EQ(out, "SG = 02, ADR = 40");
    EXPECT_EQ(coapiKfGetDefaultZbNr(&out), 0);
    EXPECT_EQ(out, "0000000");
    EXPECT_EQ(coapiKfSetExternalApiInit(0), 0);
}

TEST_F(KfSeriesTest, TheInitStringOfAnAssemblyTable) {
    struct Case {
        const char* file;
        size_t size;
        int code;
        const char* text;
        Lines errors;
    };
    const Case cases[] = {
        {"zbdme.dat", 64, 0, "PS10 DME", {}},
        {"ZBDME.DAT", 9, 0, "PS10 DME", {}},
        {"zbdme.dat", 1 << 20, 0, "PS10 DME", {}},
        {"zbdme.dat", 0, 1022, "", {"1022 COAPIKF coapiKfGetPS10Init 5"}},
        {"zbdme.dat", 8, 1022, "", {"1022 COAPIKF coapiKfGetPS10Init 5"}},
        {"zbegs.dat", 64, 3009, "", {"3009 COAPIKF coapiKfGetPS10Init 4"}},
        {"nosuch.dat", 64, 1040, "", {"1040 COAPIKF coapiKfGetPS10Init 3"}},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        std::string text = "old";
        EXPECT_EQ(coapiKfGetPS10Init(c.file, &text, c.size), c.code) << c.file << " " << c.size;
        EXPECT_EQ(text, c.text) << c.file;
        EXPECT_EQ(Ours(), c.errors) << c.file;
    }
}

// ---------------------------------------------------------------- global names

TEST_F(KfSeriesTest, GlobalNamesWithoutAnAddressRunNoJob) {
    std::string pabd = "x", sgbd = "y";
    EXPECT_EQ(coapiKfGetGlobalPabdSgbd(&pabd, &sgbd), 3022);
    EXPECT_EQ(pabd + sgbd, "");
    EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
    EXPECT_EQ(car_.CallLog().find("SET_ECU_ADDRESS"), std::string::npos);
    // The names survive the end of the data-set part.
    coapiKfEnd();
    EXPECT_EQ(coapiKfGetGlobalPabdSgbd(&pabd, &sgbd), 0);
    EXPECT_EQ(pabd, "X10PABD");
    EXPECT_EQ(sgbd, "DMEKFSGBD");
    EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("", "DMEKFSGBD", ""), 0);
    EXPECT_EQ(coapiKfGetGlobalPabdSgbd(&pabd, &sgbd), 3022);
    EXPECT_EQ(sgbd, "DMEKFSGBD");
    EXPECT_EQ(coapiKfGetGlobalPabdSgbd(nullptr, &sgbd), 1003);
    EXPECT_EQ(Errors(), Lines{"1003 COAPIKF coapiKfGetGlobalPabdSgbd 1"});
}

TEST_F(KfSeriesTest, AnAddressReachesTheEcuThroughTheScript) {
    ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", "12"), 0)
        << testing::PrintToString(Errors());
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"DMEKFSGBD\", \"SET_ECU_ADDRESS\", \"12\""), 1);
    EXPECT_EQ(kfGetGlobalEcuAddr(), "12");
    int status = 0;
    CDHCheckCabdPar("ECU_ADDRESS", &status);
    EXPECT_NE(status, 0);  // deleted after the job
    // An address the ECU refuses: 3023 without a report, the names replaced all the same.
    EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "EGSKFSGBD", "40"), 3023);
    EXPECT_EQ(Ours(), Lines{});
    std::string pabd, sgbd;
    EXPECT_EQ(coapiKfGetGlobalPabdSgbd(&pabd, &sgbd), 0);
    EXPECT_EQ(sgbd, "EGSKFSGBD");
    CDHCheckCabdPar("ECU_ADDRESS", &status);
    EXPECT_NE(status, 0);
    // Another failure of the job is reported with its own code.
    EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("NOSCRIPT", "DMEKFSGBD", "12"), 1000);
    EXPECT_EQ(Errors().back(), "1000 COAPIKF coapiKfSetGlobalPabdSgbdEcuAddr 5");
}

TEST_F(KfSeriesTest, MissingOrOverLongNamesAreRefusedAndNothingIsStored) {
    ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
    const std::string n33(33, 'P'), a21(21, '1');
    struct Case {
        const char* pabd;
        const char* sgbd;
        const char* address;
        int step;
    };
    const Case cases[] = {
        {nullptr, "S", "", 1},     {"P", nullptr, "", 2},     {"P", "S", nullptr, 3},
        {n33.c_str(), "S", "", 1}, {"P", n33.c_str(), "", 2}, {"P", "S", a21.c_str(), 3},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr(c.pabd, c.sgbd, c.address), 1003) << c.step;
        EXPECT_EQ(Errors(), Lines{"1003 COAPIKF coapiKfSetGlobalPabdSgbdEcuAddr " + std::to_string(c.step)});
        std::string pabd, sgbd;
        EXPECT_EQ(coapiKfGetGlobalPabdSgbd(&pabd, &sgbd), 0);
        EXPECT_EQ(pabd + "/" + sgbd, "X10PABD/DMEKFSGBD");
    }
    // The longest names fit.
    const std::string n32(32, 'P'), a20(20, '1');
    EXPECT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr(n32.c_str(), n32.c_str(), ""), 0);
    EXPECT_EQ(car_.CallLog().find("SET_ECU_ADDRESS"), std::string::npos);
}

// ---------------------------------------------------------------- number tables

TEST_F(KfSeriesTest, ThePreferredEcuDecidesAmongHardwareMatches) {
    // 3333333 stands for DME, KOMBI and EGS; KOMBI becomes the preferred ECU.
    std::string member;
    ASSERT_EQ(coapiKfGetSgMember("5000001", &member, nullptr), 0);
    std::string number = "3333333", atnr, epnr;
    int16_t count = 0;
    ASSERT_EQ(coapiKfReadHwNrTabD2(&number, 0, &atnr, &epnr, &member, &count), 0);
    EXPECT_EQ(member, "031F");
    EXPECT_EQ(epnr, "0000002");
    EXPECT_EQ(atnr, "0000000");
    EXPECT_EQ(count, 3);
    kfSetPrefSgName("");
    ASSERT_EQ(coapiKfReadHwNrTabD2(&number, 0, &atnr, &epnr, &member, &count), 0);
    EXPECT_EQ(member, "0112");
    EXPECT_EQ(epnr, "0000001");
    EXPECT_EQ(count, 3);
    // An exchange part number is rewritten as such; the count may be left out.
    number = "7654321 ";
    ASSERT_EQ(coapiKfReadHwNrTabD2(&number, 0, &atnr, &epnr, &member, nullptr), 0);
    EXPECT_EQ(number, "7654321");
    EXPECT_EQ(member, "0112");
    EXPECT_EQ(epnr, "0000004");
    number = "9999999";
    EXPECT_EQ(coapiKfReadHwNrTabD2(&number, 0, &atnr, &epnr, &member, &count), 1000);
    EXPECT_EQ(member + atnr + epnr, "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Errors().back(), "1000 COAPIKF coapiKfReadHwNrTabD2 1");
}

TEST_F(KfSeriesTest, AssemblyRowsAndTheirVersions) {
    struct Case {
        const char* member;
        const char* zb;
        int code;
        const char* hwnr;  // and so the row was copied
        const char* error;
    };
    const Case cases[] = {
        {"0112", "1000001", 0, "1234567", nullptr},
        {"031f", "5000001", 0, "4444444", nullptr},  // table version 06 below 07
        {"0240", "3000001", 1000, "2345678", "1000 COAPIKF coapiKfReadZbNrTabD2 5"},  // version 08
        {"0112", "1000009", 3000, "", "3000 COAPIKF coapiKfReadZbNrTabD2 2"},
        {"0560", "1000001", 1000, "", "1000 COAPIKF coapiKfReadZbNrTabD2 3"},  // no table
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        std::string hwnr = "old";
        EXPECT_EQ(
            coapiKfReadZbNrTabD2(c.member, c.zb, &hwnr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            c.code)
            << c.member << " " << c.zb;
        EXPECT_EQ(hwnr, c.hwnr) << c.member;
        if (c.error) {
            EXPECT_EQ(Errors().back(), c.error) << c.member;
        }
    }
    std::string hwnr, typnr, swnr, am;
    char index = 'x';
    uint16_t pin = 9, anzsg = 9;
    ASSERT_EQ(coapiKfSetSgMember("0112"), 0);
    ASSERT_EQ(coapiKfReadZbNrTabD2("", "1000002", &hwnr, &typnr, &index, &swnr, &am, &pin, &anzsg), 0);
    EXPECT_EQ(typnr, "2000002");
    EXPECT_EQ(swnr, "XXXXXXXXX");
    EXPECT_EQ(am, "AM02");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pin, 0);
    EXPECT_EQ(anzsg, 1);
}

// ---------------------------------------------------------------- ECU jobs

// The series with the global names set to the coding script X10PABD and the
// engine ECU.
class KfEcuJobTest : public KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
    }
    // Puts the engine ECU in again with other part numbers.
    void Numbers(const std::string& valdra, const std::string& backup) const {
        std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmekfsgbd.prg");
        text += "value VALDRA_NR = " + valdra + "\nvalue BACKUP_NR = " + backup + "\n";
        car_.ReplaceEcu("dmekfsgbd.prg", text);
    }
};

TEST_F(KfEcuJobTest, TheIdentificationGivesTheMemberOfItsPartNumber) {
    struct Case {
        const char* valdra;
        const char* backup;
        int code;
        int step;
        const char* part;
        const char* hwnr;
        bool backup_read;
    };
    const Case cases[] = {
        {"1234567", "4444444", 0, 0, "1234567", "0112", false},
        {"123456", "4444444", 0, 0, "4444444", "031F", true},
        {"9999999", "4444444", 0, 0, "4444444", "031F", true},
        {"123456", "44444", 1062, 5, "44444", "0000012", true},
        {"123456", "9999999", 1062, 6, "9999999", "0000012", true},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        car_.ClearCallLog();
        Numbers(c.valdra, c.backup);
        std::string part, hwnr, diag, prod;
        EXPECT_EQ(coapiKfGetHwNrFromSgD2(&part, &hwnr, &diag, &prod), c.code) << c.valdra << " " << c.backup;
        EXPECT_EQ(part, c.part) << c.valdra;
        EXPECT_EQ(hwnr, c.hwnr) << c.valdra;
        EXPECT_EQ(diag, "05");
        EXPECT_EQ(prod, "7700001");
        EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"ZIF_BACKUP\""), c.backup_read ? 1u : 0u) << c.valdra;
        if (c.code) {
            EXPECT_EQ(Errors().back(), "1062 COAPIKF coapiKfGetHwNrFromSgD2 " + std::to_string(c.step));
        }
    }
    // A diagnosis index under the name ID_DIAG_IND is taken first.
    ASSERT_EQ(coapiSetCabdPar("ID_DIAG_IND", "07"), 0);
    std::string part, hwnr, diag, prod;
    EXPECT_EQ(coapiKfGetHwNrFromSgD2(&part, &hwnr, &diag, &prod), 1062);
    EXPECT_EQ(diag, "07");
}

TEST_F(KfEcuJobTest, ReferenceAifUProgAndStatus) {
    std::string code, project, version;
    ASSERT_EQ(coapiKfGetHwReferenzFromSgD2(&code, &project, &version), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(code + "/" + project + "/" + version, "DME/D7X/2");
    std::string fg, zb;
    uint16_t free_count = 0;
    uint32_t address = 0;
    ASSERT_EQ(coapiKfGetAifFromSgD2(0, &fg, &zb, &free_count, &address), 0)
        << testing::PrintToString(Errors());
    EXPECT_EQ(address, 0x11234u);
    EXPECT_EQ(fg, "WVLD0000000000089");
    EXPECT_EQ(zb, "1000001");
    EXPECT_EQ(free_count, 3);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"AIF_LESEN\", \"0\""), 1);
    std::string u_prog = "old";
    ASSERT_EQ(coapiKfGetUProg("X10PABD", "DMEKFSGBD", &u_prog), 0);
    EXPECT_EQ(u_prog, "13.8");
    uint16_t status = 9;
    ASSERT_EQ(coapiKfGetSgStatusD2("3333333", 0, &status), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(status, 40);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"STATUS_LESEN\", \"0\""), 1);
    // A number the table lacks runs no job.
    EXPECT_EQ(coapiKfGetSgStatusD2("9999999", 0, &status), 1000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"STATUS_LESEN\""), 1);
    // An ECU that does not answer: the script's code, reported at step 1.
    const int failed = coapiKfGetUProg("X10PABD", "STUMM", &u_prog);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(u_prog, "");
    EXPECT_EQ(Errors().back(), std::to_string(failed) + " COAPIKF coapiKfGetUProg 1");
}

TEST_F(KfSeriesTest, JobsWithoutGlobalNamesFailAtTheirFirstStep) {
    std::string a, b, c, d;
    uint16_t word = 0;
    uint32_t address = 0;
    EXPECT_EQ(coapiKfGetHwNrFromSgD2(&a, &b, &c, &d), 3022);
    EXPECT_EQ(coapiKfGetHwReferenzFromSgD2(&a, &b, &c), 3022);
    EXPECT_EQ(coapiKfGetAifFromSgD2(0, &a, &b, &word, &address), 3022);
    EXPECT_EQ(coapiKfGetSgStatusD2("3333333", 0, &word), 3022);
    EXPECT_EQ(Errors(),
              (Lines{"3022 COAPIKF coapiKfGetHwNrFromSgD2 1", "3022 COAPIKF coapiKfGetHwReferenzFromSgD2 1",
                     "3022 COAPIKF coapiKfGetAifFromSgD2 1", "3022 COAPIKF coapiKfGetSgStatusD2 1"}));
    EXPECT_EQ(car_.CallLog(), "");
}

// ---------------------------------------------------------------- error log

TEST_F(KfSeriesTest, TheLastErrorGroupOfTheModule) {
    const std::string log = CEMGetErrorFileName();
    uint16_t first = 9;
    // Number 0 opens nothing: no log is there.
    EXPECT_EQ(coapiKfTestLastErrorNr(0, &first), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(coapiKfTestLastErrorNr(3000, &first), 1000);
    const std::string tail = std::string(250, '.') + "ErrorNr: 30 Modul: COAPIKF";
    testutil::WriteFile(log,
                        "ErrorNr: 1020 Modul: MODDAT1\r\n"
                        "  text\r\n"
                        "ErrorNr: 1022 Modul: RECREAD\r\n"
                        "ErrorNr: 3000 Modul: COAPIKF\r\n"
                        "ErrorNr: 4002 Modul: KFCONF\n"
                        "ErrorNr: 3010 Modul: COAPIKF\n" +
                            tail + "\n");
    struct Case {
        uint16_t number;
        int code;
        uint16_t first;
    };
    // The tail of the over-long line is dropped, never read as a line of its own.
    for (const Case& c : {Case{3010, 0, 4002}, Case{3000, 1000, 0}, Case{30, 1000, 0}, Case{4002, 1000, 0}}) {
        first = 9;
        EXPECT_EQ(coapiKfTestLastErrorNr(c.number, &first), c.code) << c.number;
        EXPECT_EQ(first, c.first) << c.number;
    }
    testutil::WriteFile(log, "ErrorNr: 1020 Modul: MODDAT1\r\nErrorNr: 0 Modul: COAPIKF\r\n");
    EXPECT_EQ(coapiKfTestLastErrorNr(0, &first), 0);
    EXPECT_EQ(first, 0);  // the log was not read
    testutil::WriteFile(log, "ErrorNr: 1020 Modul: MODDAT1\r\nErrorNr: 3000 Modul: COAPIKF\r\n");
    EXPECT_EQ(coapiKfTestLastErrorNr(3000, &first), 0);
    EXPECT_EQ(first, 1020);
    EXPECT_EQ(Errors(), Lines{});
}

TEST_F(KfSeriesTest, DataModeTwoRefreshesByCheckingTheDeliveredConfiguration) {
    // The converted tables are read from the konv dir: the refresh checks the
    // configuration there instead of failing on the empty temp directory.
    ASSERT_EQ(coapiKfRefreshGdaten(), 0) << testing::PrintToString(Errors());
    ASSERT_EQ(coapiSetSearchPath(env_.root().c_str(), 2, 1), 0) << testing::PrintToString(Errors());
    ASSERT_TRUE(Konv("KFCONF07.DA2", "short\ntype 1 VER S KFNAME\nrecord VER \"KFCONF08.DA2\"\n"));
    EXPECT_EQ(coapiKfRefreshGdaten(), 1040);
    EXPECT_EQ(Ours(), Lines{"1040 COAPIKF coapiKfRefreshGdaten 5"});
}

// ---------------------------------------------------------------- data mode 1

// The data-set fixture installation (testdata/kftree) with the assembly-table
// rule file, in a temporary root set as the search path; bin/ is the working
// directory.
class KfTreeModeOneTest : public dstest::KfTreeModeOneFixture {
  protected:
    KfTreeModeOneTest() {
        fs::copy_file(std::string(TREL_TESTDATA) + "/format/zusbau.sho", tmp_ / "format/zusbau.sho");
    }
    std::vector<std::string> KonvTmp() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_ / "data/konv.tmp"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(KfTreeModeOneTest, AnAssemblyTableIsConvertedBeforeItIsSearched) {
    testutil::WriteFile(tmp_ / "data/gdaten/zb01.dat",
                        "$INIT;FLASH\r\n$VER;KFCONF0A.DA2\r\n1000001;2000001;1234567;SW0000001;AM01;1;1\r\n");
    std::string member;
    int is_hwnr = -1;
    ASSERT_EQ(coapiKfGetSgMember("1000001", &member, &is_hwnr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(member, "0112");
    EXPECT_EQ(is_hwnr, 0);
    EXPECT_TRUE(fs::exists(tmp_ / "data/konv.tmp/zb01.dat"));
    std::string init;
    EXPECT_EQ(coapiKfGetPS10Init("zb01.dat", &init, 33), 0);
    EXPECT_EQ(init, "FLASH");
    // EGS's table has no source: it is passed over.
    EXPECT_EQ(coapiKfGetSgMember("3000001", &member, &is_hwnr), 3000);
}

TEST_F(KfTreeModeOneTest, TheRefreshConvertsTheGeneralDataAgain) {
    for (const char* f : {"SgIdA.as2", "SgIdC.as2"})
        fs::remove(tmp_ / ("data/gdaten/" + std::string(f)));
    testutil::WriteFile(tmp_ / "data/konv.tmp/stale.dat", "old");
    ASSERT_EQ(coapiKfRefreshGdaten(), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(KonvTmp(),
              (std::vector<std::string>{"HWNR.DA2", "KFCONF0A.DA2", "NPV.DAT", "historie.bsu", "info.ger"}));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    // The search-path move runs it too.
    ASSERT_EQ(coapiSetSearchPath(tmp_.path().c_str(), 1, 1), 0);
    // A converted configuration of another version than its file name's.
    std::string conf = testutil::ReadFile(tmp_ / "data/gdaten/KFCONF0A.DA2");
    const size_t at = conf.find("$VER;KFCONF0A");
    ASSERT_NE(at, std::string::npos);
    conf.replace(at, 13, "$VER;KFCONF09");
    testutil::WriteFile(tmp_ / "data/gdaten/KFCONF0A.DA2", conf);
    EXPECT_EQ(coapiKfRefreshGdaten(), 1040);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1040 COAPIKF coapiKfRefreshGdaten 5"});
    EXPECT_EQ(kfGetConfFileName(), "KFCONF0A.DA2");
    // Without a configuration file the refresh stops at its search.
    CEMResetErrorList(0);
    for (const char* f : {"kfconf01.da2", "kfconf09.da2", "KFCONF0A.DA2"})
        fs::remove(tmp_ / ("data/gdaten/" + std::string(f)));
    EXPECT_EQ(coapiKfRefreshGdaten(), 1020);
    EXPECT_EQ(dstest::ErrorLines().back(), "1020 COAPIKF coapiKfRefreshGdaten 2");
}


// atb.tmp, the converter's scratch file, is written anew by each conversion
// before it is read, so one left by a removal that failed (longer than what
// the next conversion writes) never reaches a table; the conversion removes it.
TEST_F(KfTreeModeOneTest, AScratchFileLeftBesideTheTablesNeverReachesOne) {
    ASSERT_EQ(coapiKfRefreshGdaten(), 0) << testing::PrintToString(dstest::ErrorLines());
    const std::string table = testutil::ReadFile(tmp_ / "data/konv.tmp/HWNR.DA2");
    fs::remove(tmp_ / "data/konv.tmp/HWNR.DA2");
    testutil::WriteFile(tmp_ / "data/konv.tmp/atb.tmp", std::string(table.size() + 4096, 'X'));
    ASSERT_EQ(checkAndKonvertFile("hwnr2.fix", "HWNR.DA2"), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(testutil::ReadFile(tmp_ / "data/konv.tmp/HWNR.DA2"), table);
    EXPECT_FALSE(fs::exists(tmp_ / "data/konv.tmp/atb.tmp"));
}

// Two starts of one process id at once, in data mode 1 and tolerant mode
// 65, the first held as it copies its last table out of the converter's
// scratch file: the second waits until the first has converted, and every
// converted table is what a start alone leaves. (Before, the second emptied
// the conversion directory and the scratch file under the first, which
// failed with 1040.)
TEST_F(KfTreeModeOneTest, TwoStartsAtOnceConvertEachTableWhole) {
    const faultsweep::Tree alone = faultsweep::Snapshot(tmp_ / "data/konv.tmp");
    auto first = [] { return coapiKfInit(1) == 0 ? 0 : 1; };
    auto second = [] { return coapiKfInit(65) == 0 ? 0 : 1; };
    testutil::TempDir scratch;
    const faultsweep::HeldPair pair =
        readfault::RaceAtCallOf(scratch.path(), tmp_.path(), "openr", "atb.tmp", true, first, second);
    ASSERT_TRUE(pair.reached && pair.met);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 0);
    EXPECT_EQ(faultsweep::Snapshot(tmp_ / "data/konv.tmp"), alone);
}

// The refresh swept at each of its file calls, in a forked child: the
// converted tables of konv.tmp are caches it deletes and builds again, so a
// failure may leave them gone but never half-converted; the failure is
// reported by the code (the caller sees nothing else), and the refresh run
// again ends as a clean run does.
TEST_F(KfTreeModeOneTest, TheRefreshFaultSweep) {
    setenv("TREL_SWEEP_SAMPLE", "3", 0);  // a forked run costs tenths of a second
    ASSERT_EQ(coapiKfRefreshGdaten(), 0) << testing::PrintToString(dstest::ErrorLines());
    faultsweep::Operation op;
    op.name = "coapiKfRefreshGdaten";
    op.run = [](const std::vector<std::string>& env) {
        // Exit 0: status 0 without error entries; 1: status 0 beside error
        // entries; 2: a non-zero status.
        const int code = faultsweep::RunForked(env, [] {
            if (coapiKfRefreshGdaten() != 0) return 2;
            return CEMGetErrorCount() == 0 ? 0 : 1;
        });
        faultsweep::Outcome out{code == 0, code < 0 ? "killed" : "exit " + std::to_string(code)};
        out.status = code == 0 || code == 1;
        return out;
    };
    op.place = {"data/konv.tmp", "bin/vire.err"};
    op.results = {"data/konv.tmp/"};
    // atb.tmp: the converter's scratch file, removed after each conversion;
    // a failed removal leaves it beside complete tables, and the next refresh
    // deletes it with the rest.
    op.volatile_paths = {"data/konv.tmp/atb.tmp"};
    const faultsweep::Report report = faultsweep::Run(op, tmp_.path());
    EXPECT_TRUE(report.faults.empty()) << report.Text();
    EXPECT_GT(report.points, 0u);
}

}  // namespace

namespace {

// A table of the refresh that is there but cannot be read is no missing
// table: the refresh answers with a non-zero status instead of 0 without the
// table, and the refresh run again converts it.
TEST_F(KfTreeModeOneTest, ARefreshWhoseTableCannotBeReadFails) {
    ASSERT_EQ(coapiKfRefreshGdaten(), 0) << testing::PrintToString(dstest::ErrorLines());
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    std::vector<std::string> counting = injector.Env();
    counting.push_back("TREL_FAULT_TRACE=" + (scratch / "trace"));
    auto refresh = [] { return coapiKfRefreshGdaten() == 0 ? 0 : 1; };
    ASSERT_EQ(faultsweep::RunForked(counting, refresh), 0);
    const std::string trace = testutil::ReadFile(scratch / "trace");
    for (const char* table : {"SgIdA.as2", "info.ger", "historie.bsu"}) {
        const std::vector<std::string> points =
            readfault::TracedPoints(trace, "read", "/data/gdaten/" + std::string(table) + "$");
        ASSERT_FALSE(points.empty()) << table;
        const std::string& point = points.front();
        injector.Reset();
        EXPECT_EQ(faultsweep::RunForked(injector.Env(point, "EIO"), refresh), 1) << table;
        EXPECT_EQ(coapiKfRefreshGdaten(), 0) << table << testing::PrintToString(dstest::ErrorLines());
        EXPECT_TRUE(fs::exists(tmp_ / ("data/konv.tmp/" + std::string(table)))) << table;
    }
}

}  // namespace
