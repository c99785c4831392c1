// The video module's measure against the simulated module: "video.ini", the
// boot block, the identification, the flashing through data-set programming
// and the net coding.
#include "conversion/units/video.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/coding_settings.h"
#include "coding/dataset/moddat2.h"
#include "conversion/units/flash_test_util.h"

namespace {

// Runs the measure against a simulated module whose fixture data directory holds version 0A and
// checksum 5A5A. The module state in video.cpp is static and outlives a test: SetUp renews the
// trace name and the block-0 checksum but not the values taken from "video.ini", so a test that
// flashes reads that file first.
class VideoTest : public flashtest::FlashTest {
  protected:
    void SetUp() override {
        FlashTest::SetUp();
        // setVideoTracePath joins directory and file name without adding a separator, so
        // trace_dir() has to end with one.
        ASSERT_EQ(setVideoTracePath(tool_.trace_dir().c_str()), 0);
        // BootBlockChecksum changes this process-wide setting; without the reset here a later test
        // would compare against its value.
        videoSetBlock0Chksumme(0x4B1D);
    }
    // Only videoBkBlock0Lesen removes the trace, so the text grows over all other calls of a test.
    // The tests therefore search in it and compare it as a whole only right after that call.
    std::string VideoTrace() const { return tool_.ReadTreeFile("trace/video.trc"); }
    void Ini(const std::string& text) const { testutil::WriteFile(env_ / "data/video.ini", text); }
    // The module with the identification given.
    void Modul(const std::string& ci, const std::string& sw) {
        // The description is built from the fixture file each time, so a job replaced by an
        // earlier call is back to its normal answer.
        car().ReplaceEcu("c_video2.prg",
                         flashtest::MitJob(flashtest::Fixture("c_video2.prg"), "ident",
                                           "  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = " + ci +
                                               "\n  text ID_SW_NR = " + sw + "\n"));
    }
    // Exactly one job deviates after this call, since the rest comes unchanged from the fixture.
    // Rows of a table can thus follow each other without undoing the previous failure.
    void ModulJob(const std::string& job, const std::string& lines) {
        car().ReplaceEcu("c_video2.prg", flashtest::MitJob(flashtest::Fixture("c_video2.prg"), job, lines));
    }
    // The checksum the module reports for block 1 now.
    std::string Block1() {
        // Uses the same parameter as the check after programming. The call enters the call log
        // like any other job, so tests copy or check the log before they ask for the checksum.
        coapiMorvaneApiJob("c_video2", "blockchecksumme_lesen", "0xf0", "");
        char text[256] = "";
        coapiMorvaneApiResultText(text, "CHKSUMME", 1, "");
        return text;
    }
};

TEST_F(VideoTest, VideoIniNeedsExactlyTwoEntriesOfUsableWords) {
    // Heads of 79 characters: a reader of 79-character pieces would take what
    // follows as a line of its own.
    const std::string kommentar = "; " + std::string(77, 'x');
    // "Version = 10" has 12 characters and 67 blanks fill it up to 79, so whatever is appended
    // starts at character 80 and is dropped. The third word is still "10".
    const std::string version = "Version = 10" + std::string(67, ' ');
    // The rows build on each other: after a row with -7 the expected values are those of the last
    // row that returned 0. The first row sets both values, which makes the table independent of
    // what was read before.
    struct Case {
        std::string text;
        int rc;
        const char* chksumme;  // the values after the call
        const char* sw;
    } cases[] = {
        {"; comment\r\nVersion = 0A\r\nChksumme = 5A5A\r\n", 0, "5A5A", "0A"},
        // Two "Version" lines are valid; the checksum stays as it was.
        {"Version = 0B\nVersion = 0C\n", 0, "5A5A", "0C"},
        {"Version = 0A\nChksumme = 5A5A\nChksumme = 1234\n", -7, "5A5A", "0C"},
        {"Chksumme = 1234\n", -7, "5A5A", "0C"},
        {"version = 0A\nChksumme = 1234\nVersion = 0D\n", 0, "1234", "0D"},
        // A long line counts by its head; its tail is never a line of its own.
        {kommentar + "Version = 0E\nVersion = 0F\nChksumme = 2222\n", 0, "2222", "0F"},
        {version + "Chksumme = 9999\r\nChksumme = 3333\r\n", 0, "3333", "10"},
        // Words longer than their fields, or missing, make the file unusable.
        {"Version = 0A\nChksumme = 123456\n", -7, "3333", "10"},
        {"Version = 12345678\nChksumme = 1234\n", -7, "3333", "10"},
        {"Version = XY\nChksumme = 1234\n", -7, "3333", "10"},
        {"Version 0A\nChksumme = 1234\n", -7, "3333", "10"},
    };
    // Names are matched with their case, so "version = 0A" is not counted and its file still has
    // two entries. "123456" exceeds the 5 characters of a checksum, "12345678" the 7 of a version,
    // "XY" is not hexadecimal, and "Version 0A" has no third word.
    for (const Case& c : cases) {
        Ini(c.text);
        EXPECT_EQ(readVideoIni(), c.rc) << c.text;
        EXPECT_EQ(videoIniStand().videoIniChksumme, c.chksumme) << c.text;
        EXPECT_EQ(videoIniStand().videoIniSwText, c.sw) << c.text;
    }
    // The text "10" is read as hexadecimal, giving 16 and not 10.
    EXPECT_EQ(videoIniStand().videoIniSwNummer, 0x10);
    std::filesystem::remove(env_ / "data/video.ini");
    EXPECT_EQ(readVideoIni(), -6);
}

TEST_F(VideoTest, AnUnusableVideoIniStopsTheIdentificationBeforeTheModule) {
    struct Case {
        const char* text;  // nullptr: no file
        const char* message;
    } cases[] = {
        {"Version = 0A\nChksumme = 5A5A\nVersion = 0B\n",
         "Video.ini enthaelt nicht alle notwendigen Eintraege: "},
        {"Version = 0A\n", "Video.ini enthaelt nicht alle notwendigen Eintraege: "},
        {nullptr, "Sw-Num-File nicht gefunden oder fehlerhaft: "},
    };
    for (const Case& c : cases) {
        if (c.text)
            Ini(c.text);
        else
            std::filesystem::remove(env_ / "data/video.ini");
        car().ClearCallLog();
        // The dash shows whether an output was written: *ini_sw is assigned only after
        // readVideoIni has returned 0.
        std::string ini_sw = "-", sg_sw = "-";
        EXPECT_EQ(videoIdentLesen(&ini_sw, &sg_sw), 2057) << c.message;
        EXPECT_NE(VideoTrace().find(c.message), std::string::npos) << c.message;
        // The file is read before the "ident" job is sent, so a bad file must leave no trace of
        // that job in the log.
        EXPECT_EQ(car().CallLog().find("ident"), std::string::npos) << c.message;
        EXPECT_EQ(ini_sw, "-");
    }
}

TEST_F(VideoTest, IdentificationComparesTheModulesSoftwareWithTheFile) {
    // With 0A in the file, 09 is older and 0B newer. 01 is tested before the comparison and gives
    // 2193 although it is below 0A, and FF skips the comparison. "**" becomes index 2, which just
    // passes the limit that 01 fails.
    struct Case {
        const char* ci;
        const char* sw;  // the file has 0A
        RetEvent event;
    } cases[] = {
        {"03", "0A", 2194}, {"03", "09", 3042}, {"03", "0B", 2195}, {"03", "01", 2193},
        {"03", "FF", 3042}, {"**", "09", 3042}, {"01", "09", 2006}, {"02", "0A", 2194},
    };
    for (const Case& c : cases) {
        Modul(c.ci, c.sw);
        std::string ini_sw, sg_sw;
        EXPECT_EQ(videoIdentLesen(&ini_sw, &sg_sw), c.event) << c.ci << " " << c.sw;
        EXPECT_EQ(ini_sw, "0A");
        // An unsuitable coding index returns before ID_SW_NR is read, so sg_sw stays empty in that
        // row.
        if (c.event != 2006) {
            EXPECT_EQ(sg_sw, c.sw);
        }
    }
    EXPECT_NE(VideoTrace().find("Ausgelesene SwNr aus dem VM: 09\r\nIdent Lesen OK\r\n"), std::string::npos);
    // No answer, no index, no software number or one that is not hexadecimal: 3043.
    for (const char* lines : {"  noanswer\n", "  text JOB_STATUS = OKAY\n  text ID_SW_NR = 09\n",
                              "  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = 03\n",
                              "  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = 03\n  text ID_SW_NR = 9Z\n"}) {
        // The first two answers fail at the job or its index and trace step -2; the last two pass
        // the index and fail at the software number with step -3.
        ModulJob("ident", lines);
        EXPECT_EQ(videoIdentLesen(nullptr, nullptr), 3043) << lines;
    }
    const std::string trace = VideoTrace();
    EXPECT_NE(
        trace.find("Ident nicht moeglich oder kein Ergebnis: \r\nRetwert = -2 (auch bei Fehler weiter)\r\n"),
        std::string::npos);
    EXPECT_NE(trace.find("Api_Result_Text:    ID_SW_NR\r\nRetwert = -3\r\n"), std::string::npos);
    // The runtime's error 95 gives 2058.
    ModulJob("ident", "  error 95 \"job not found\"\n");
    // The job fails at the same step as with no answer, but apiStatusEreignis replaces 3043 by the
    // event for the runtime's error.
    EXPECT_EQ(videoIdentLesen(nullptr, nullptr), 2058);
}

TEST_F(VideoTest, BootBlockChecksum) {
    EXPECT_EQ(videoBkBlock0Lesen(241), 3042);
    EXPECT_NE(VideoTrace().find("Checksumme Block 0: 4B1D\r\n"), std::string::npos);
    EXPECT_NE(car().CallLog().find("\"blockchecksumme_lesen\", \"241\""), std::string::npos);
    // One above the 4B1D the module reports: the answer is still readable, so only the comparison
    // fails, giving 3043 and not 2001.
    videoSetBlock0Chksumme(0x4B1E);
    EXPECT_EQ(videoBkBlock0Lesen(241), 3043);
    // Comparing the whole text also proves that the second call started the trace anew, as the
    // lines of the first are gone. "Param241" has no blank because the label carries none.
    EXPECT_EQ(VideoTrace(),
              "Checksumme Block 0: 4B1D\r\nJob-Status b0b1 lesen: \r\nRetwert = -3\r\nParam241\r\n");
    // The three answers fail in turn at the job, at the missing result and at the digit check,
    // where X is not hexadecimal.
    for (const char* lines : {"  noanswer\n", "  text JOB_STATUS = OKAY\n",
                              "  text JOB_STATUS = OKAY\n  text CHKSUMME = 4X1D\n"}) {
        ModulJob("blockchecksumme_lesen", lines);
        EXPECT_EQ(videoBkBlock0Lesen(241), 2001) << lines;
        EXPECT_NE(VideoTrace().find("Blockchecksumme nicht lesbar oder kein Ergebnis: \r\nRetwert = -2\r\n"),
                  std::string::npos)
            << lines;
    }
    // Trace() is the conversion trace, which the measure must leave alone.
    EXPECT_EQ(Trace().find("Checksumme"), std::string::npos);
}

// The measure as the action library runs it: boot block, identification,
// flashing with the progress reaching the host, net coding.
TEST_F(VideoTest, TheMeasureFlashesVerifiesResetsAndCodesTheModule) {
    ASSERT_EQ(videoBkBlock0Lesen(241), 3042);
    std::string ini_sw, sg_sw;
    // Needed for more than its event: it loads the file's checksum, without which videoFlashen
    // refuses to start.
    ASSERT_EQ(videoIdentLesen(&ini_sw, &sg_sw), 3042);
    // The checksum before flashing differs from the file's 5A5A, so the later match can only come
    // from the new programming.
    EXPECT_EQ(Block1(), "1111");
    car().ClearCallLog();
    ASSERT_EQ(videoFlashen(), 3042) << VideoTrace();
    const std::string log = car().CallLog();
    size_t at = 0;
    // Each search starts where the previous job was found, so the loop checks the order of the
    // jobs and not just their presence.
    for (const char* job : {"\"boot_modus_aktivieren\"", "\"flash_loeschen\"", "\"flash_schreiben\"",
                            "\"blockchecksumme_lesen\", \"0xf0\"", "\"reset_vm\""}) {
        at = log.find(job, at);
        ASSERT_NE(at, std::string::npos) << job << "\n" << log;
    }
    EXPECT_EQ(log.find("enableServer"), std::string::npos);  // one process: coapiKfInit
    EXPECT_EQ(Flash("c_video2", 0x30100, 64), Bytes(flashtest::Daten(0x40)));
    EXPECT_EQ(Block1(), "5A5A");
    ASSERT_FALSE(flashtest::Host().progress.empty());
    EXPECT_EQ(flashtest::Host().progress.back(), 100);
    // Data-set programming ended, direct-file mode on again.
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(datGetDirectFileMode(), 1);
    EXPECT_NE(
        VideoTrace().find("Checksumme Block 1 aus VM    : 5A5A\r\nChecksumme Block 1 aus Datei : 5A5A\r\n"
                          "Programmieren Intel Hex File OK\r\n"),
        std::string::npos);

    car().ClearCallLog();
    ASSERT_EQ(videoNettoCodieren(), 3042);
    std::vector<int> memory;
    for (uint32_t a = 0x100; a < 0x106; ++a)
        memory.push_back(car().MemoryByte("C_VIDEO2", a));
    // The masked word keeps what its mask leaves out (the unwritten 0xFF).
    EXPECT_EQ(memory, (std::vector<int>{0x11, 0x22, 0x33, 0x44, 0x3F, 0xFF}));
    const std::string coded = car().CallLog();
    // The checksums must be formed over the data already written, and the module takes the data
    // over only after that.
    EXPECT_LT(coded.find("\"codierdaten_schreiben\""), coded.find("\"cs_bilden\""));
    EXPECT_LT(coded.find("\"cs_bilden\""), coded.find("\"daten_eeprom_uebernehmen\""));
    EXPECT_NE(VideoTrace().find("coapiDeleteNettoData: OK\r\ncoapiReadNettoData: OK\r\n"
                                "coapiCodeSgByNettoDataDirect: OK\r\nEEPROM-Daten-Schreiben OK\r\n"),
              std::string::npos);
    EXPECT_EQ(Trace().find("EEPROM"), std::string::npos);
}

TEST_F(VideoTest, ACooperatingProcessStartsDataSetProgrammingUnderItsId) {
    // A process number other than 0 makes kfFlashVorbereiten choose coapiKfInitMultiProcess
    // instead of coapiKfInit.
    flashtest::Host().processId = 3;
    ASSERT_EQ(videoIdentLesen(nullptr, nullptr), 3042);
    ASSERT_EQ(videoFlashen(), 3042);
    EXPECT_NE(car().CallLog().find("_enableServer@4(0)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(tool_.root() + "/work03"));
    EXPECT_EQ(Flash("c_video2", 0x30100, 64), Bytes(flashtest::Daten(0x40)));
    EXPECT_EQ(datGetDirectFileMode(), 1);
}

TEST_F(VideoTest, SimulatedFlashingOnlyComparesAndResets) {
    Schalter("vfp.sim");
    // Nothing is programmed in simulation, so the module has to report the file's checksum
    // beforehand. Lower case "5a5a" equals "5A5A" because both are compared as numbers.
    car().ReplaceEcu("c_video2.prg",
                     flashtest::MitWert(flashtest::Fixture("c_video2.prg"), "CHK_0xf0", "5a5a"));
    ASSERT_EQ(videoIdentLesen(nullptr, nullptr), 3042);
    car().ClearCallLog();
    EXPECT_EQ(videoFlashen(), 3042);
    const std::string log = car().CallLog();
    // The two jobs are the checksum reading and the reset; boot mode, erase and programming are
    // skipped.
    EXPECT_EQ(testutil::CountOf(log, "__apiJob("), 2u) << log;
    EXPECT_NE(log.find("\"blockchecksumme_lesen\", \"0xf0\""), std::string::npos);
    EXPECT_NE(log.find("\"reset_vm\""), std::string::npos);
    EXPECT_TRUE(flashtest::Host().progress.empty());
    EXPECT_EQ(datGetDirectFileMode(), 1);
    // A mismatch is not erased in simulation.
    car().ReplaceEcu("c_video2.prg", flashtest::Fixture("c_video2.prg"));
    car().ClearCallLog();
    EXPECT_EQ(videoFlashen(), 2199);
    EXPECT_EQ(car().CallLog().find("flash_loeschen"), std::string::npos);
}

TEST_F(VideoTest, ABlockOneMismatchErasesTheNewFlashAgain) {
    // After programming the module reports 1234 where the file expects 5A5A.
    car().ReplaceEcu("c_video2.prg",
                     flashtest::MitWert(flashtest::Fixture("c_video2.prg"), "NEU_CHK", "1234"));
    ASSERT_EQ(videoIdentLesen(nullptr, nullptr), 3042);
    car().ClearCallLog();
    EXPECT_EQ(videoFlashen(), 2199);
    const std::string log = car().CallLog();
    // One erase precedes the programming, the other follows the mismatch.
    EXPECT_EQ(testutil::CountOf(log, "\"flash_loeschen\""), 2u);
    EXPECT_EQ(log.find("reset_vm"), std::string::npos);
    EXPECT_EQ(Block1(), "FFFF");
    EXPECT_NE(
        VideoTrace().find("Checksummen nicht gleich: \r\n"
                          "Checksummenvergleich nach der Programmierung fehlerhaft: \r\nRetwert = -8\r\n"),
        std::string::npos);
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(datGetDirectFileMode(), 1);
}

TEST_F(VideoTest, AFileChecksumThatCannotBeComparedLeavesTheModuleUntouched) {
    // Two "Version" lines at the start: no checksum at all.
    Ini("Version = 0A\nVersion = 0A\n");
    ASSERT_EQ(videoIdentLesen(nullptr, nullptr), 3042);
    // Holds while no "Chksumme" entry has been read in this process, since readVideoIni starts
    // from the current values and replaces only those the file names.
    EXPECT_EQ(videoIniStand().videoIniChksumme, "");
    // The empty row keeps the file written above. readVideoIni accepts "5A5" and "5X5A", as it
    // checks only the length of a checksum; videoFlashen then refuses the first for having three
    // digits and the second for its X.
    for (const char* ini : {"", "Version = 0A\nChksumme = 5A5\n", "Version = 0A\nChksumme = 5X5A\n"}) {
        if (*ini) {
            Ini(ini);
            ASSERT_EQ(readVideoIni(), 0) << ini;
        }
        car().ClearCallLog();
        EXPECT_EQ(videoFlashen(), 2199) << ini;
        EXPECT_EQ(car().CallLog().find("__apiJob("), std::string::npos) << car().CallLog();
        EXPECT_EQ(Block1(), "1111");
        EXPECT_EQ(datGetDirectFileMode(), 1);
    }
    EXPECT_NE(
        VideoTrace().find("Checksummenvergleich nach der Programmierung fehlerhaft: \r\nRetwert = -8\r\n"),
        std::string::npos);
}

// A data set that cannot be programmed is refused before the boot mode: the
// module keeps its flash byte for byte, and its block 1 its checksum.
TEST_F(VideoTest, ABrokenDataSetLeavesTheModuleUntouched) {
    ASSERT_EQ(videoIdentLesen(nullptr, nullptr), 3042);
    // A good flash first gives block 1 the checksum 5A5A, so a broken set that erased or changed
    // the module would show.
    ASSERT_EQ(videoFlashen(), 3042);
    ExpectBrokenSetsRefused("vid2swxx.0pa", "c_video2", videoFlashen, [this] {
        EXPECT_EQ(Block1(), "5A5A");
        EXPECT_NE(VideoTrace().find("Flash nicht korrekt programmiert: \r\nRetwert = -5"), std::string::npos);
    });
}

TEST_F(VideoTest, FlashingFailuresGiveTheirEvents) {
    struct Case {
        const char* job;  // the job that fails ("" none)
        const char* lines;
        int processId;
        RetEvent event;
        const char* message;
    } cases[] = {
        {"boot_modus_aktivieren", "  noanswer\n", 0, 2198,
         "Boot-Modus nicht aktivierbar, oder kein Ergebnis: \r\nRetwert = -2"},
        {"flash_loeschen", "  text JOB_STATUS = ERROR\n", 0, 2198,
         "Flash nicht loeschbar, oder kein Ergebnis: \r\nRetwert = -3"},
        {"", "", 100, 2057, "coapiKfInit nicht ausfuehrbar: \r\nRetwert = -4"},
        {"flash_schreiben", "  noanswer\n", 0, 2199, "Flash nicht korrekt programmiert: \r\nRetwert = -5"},
        {"blockchecksumme_lesen", "  text JOB_STATUS = OKAY\n", 0, 2199,
         "Blockchksumme des Blocks 1 nicht anforderbar, oder kein Ergebnis: \r\nRetwert = -7"},
        {"reset_vm", "  noanswer\n", 0, 2199, "Reset nicht moeglich oder kein Ergebnis: \r\nRetwert = -9"},
        {"boot_modus_aktivieren", "  error 13 \"no line\"\n", 0, 2008, "Retwert = -2"},
    };
    // Loads a usable checksum; with none, videoFlashen would return at its first check and no row
    // would reach its step.
    ASSERT_EQ(readVideoIni(), 0);
    for (const Case& c : cases) {
        if (*c.job)
            ModulJob(c.job, c.lines);
        else
            car().ReplaceEcu("c_video2.prg", flashtest::Fixture("c_video2.prg"));
        // Set in every row, so the process number 100, with which data-set programming fails to
        // start, does not carry over to the next one.
        flashtest::Host().processId = c.processId;
        EXPECT_EQ(videoFlashen(), c.event) << c.message;
        EXPECT_NE(VideoTrace().find(c.message), std::string::npos) << c.message;
        // videoFlashen calls kfFlashEnde before it looks at the step code, so the state is the
        // same whichever step failed.
        EXPECT_EQ(datGetKfInitialised(), 0) << c.message;
        EXPECT_EQ(datGetDirectFileMode(), 1) << c.message;
    }
}

TEST_F(VideoTest, NetCodingFailures) {
    struct Case {
        const char* job;
        const char* message;
        RetEvent event;
    } cases[] = {
        {"codierdaten_schreiben", "coapiCodeSgByNettoDataDirect: \r\nRetWert = -4", 2057},
        {"cs_bilden", "Checksummen bilden nicht moeglich oder kein Ergebnis: \r\nRetwert = -5", 3043},
        {"daten_eeprom_uebernehmen",
         "EEPROM-Daten koennen nicht ins Ram uebernommen werden: \r\nRetwert = -6", 3043},
    };
    // "codierdaten_schreiben" is sent from within the coding API call, so its failure counts as
    // that call's and gives 2057; the other two are jobs of the measure itself and give 3043.
    for (const Case& c : cases) {
        ModulJob(c.job, "  text JOB_STATUS = ERROR\n");
        EXPECT_EQ(videoNettoCodieren(), c.event) << c.job;
        EXPECT_NE(VideoTrace().find(c.message), std::string::npos) << c.job;
    }
    std::filesystem::remove(env_ / "data/videodat.net");
    // The net data are read before the module is coded, so the job still failing from the last row
    // is never reached.
    EXPECT_EQ(videoNettoCodieren(), 2057);
    EXPECT_NE(VideoTrace().find("coapiReadNettoData: \r\nRetWert = -3"), std::string::npos);
}

TEST_F(VideoTest, TraceNameBound) {
    // "video.trc" has 9 characters: 251 + 1 + 9 = 261 exceeds the limit of 259, while 249 + 1 + 9
    // = 259 below just fits.
    EXPECT_EQ(setVideoTracePath((std::string(251, 'd') + "/").c_str()), -1);
    EXPECT_EQ(videoTraceName(), tool_.trace_dir() + "video.trc");
    EXPECT_EQ(setVideoTracePath((std::string(249, 'd') + "/").c_str()), 0);
}

}  // namespace
