// Tests of the message repository: the ring over InstallMessage.xml.
#include "installer/xml/instmsg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/test_util.h"
#include "faultinject/readfault.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Runs the repository on files in a temporary folder, with a fixed clock and UTC as time zone, so
// that the written text can be compared exactly. SetUp prepares the DTDs that the validation in
// MessageOpen needs. TearDown closes the repository because the ring is shared by the whole
// process: left open, it would make the next test's MessageOpen return 0. The tests cover overflow
// and reloading of the ring, the XML text, refused arguments and failing reads.
class InstMsgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // An unset TZ and an empty one are different states; the optional keeps them apart, so
        // that TearDown can unset the variable again.
        saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // localtime_r need not look at TZ itself, so the change is made known here.
        tzset();
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        VSetupDtds(true);
    }
    void TearDown() override {
        VMessageClose();
        VFreeDtds();
        // Back to the working folder and time zone of the tests before.
        (void)!chdir(saved_cwd_.c_str());
        if (saved_tz_)
            setenv("TZ", saved_tz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string Path() const { return dir_ / "InstallMessage.xml"; }
    // xmllint's verdict on the written repository against the exported DTD.
    bool XmllintValid() {
        std::string text = ReadFile(dir_ / "messages_dtd.xml");
        // xmllint's --dtdvalid takes bare declarations, so the DOCTYPE wrapper around them is cut
        // off. In "[ab]>" open is 0 and close is 3, and substr(1, 2) gives "ab".
        size_t open = text.find('['), close = text.rfind("]>");
        WriteFile(dir_ / "messages.dtd", text.substr(open + 1, close - open - 1));
        std::string cmd = "xmllint --noout --nonet --dtdvalid '" + dir_.path() + "/messages.dtd' '" + Path() +
                          "' 2>/dev/null";
        // An xmllint that cannot be started also gives a non-zero status, and so counts as not
        // valid.
        return std::system(cmd.c_str()) == 0;
    }
    // Initialised when the fixture is constructed, before SetUp changes the folder.
    const std::string saved_cwd_ = std::filesystem::current_path().string();
    std::optional<std::string> saved_tz_;
    TempDir dir_;
    platform::TestClock clock_{1709294521};  // 2024-03-01 12:02:01 UTC
    // Declared after clock_ because it holds its address; it is therefore destroyed first.
    platform::ScopedClock scoped_{&clock_};
};

TEST_F(InstMsgTest, TheNewestMessagesOfALargeFileFillTheRing) {
    std::string file = "<Repository>";
    for (int i = 0; i < 600; ++i)
        file += "<Message date='d' key='K" + std::to_string(i) + "'/>";
    WriteFile(Path(), file + "</Repository>");
    ASSERT_EQ(MessageOpen(Path().c_str(), 500), 1);
    // 600 messages for 500 slots leave out K0 to K99. The ring is full with start 0, so the append
    // below overwrites K100 in slot 0 and moves start to 1.
    ASSERT_EQ(MessageCount(), 500);
    EXPECT_EQ(MessageKey(0), "K100");
    EXPECT_EQ(MessageKey(499), "K599");
    ASSERT_EQ(MessageAppend(0, "NEW", nullptr), 1);
    EXPECT_EQ(MessageCount(), 500);
    EXPECT_EQ(MessageKey(0), "K101");
    EXPECT_EQ(MessageKey(499), "NEW");
    const std::string written = ReadFile(Path());
    EXPECT_EQ(written.find("key=\"K100\""), std::string::npos);
    // NEW sits in slot 0 and K101 in slot 1, so this order shows that the file is written from
    // start and not from the first slot.
    EXPECT_LT(written.find("key=\"K101\""), written.find("key=\"NEW\""));
    // Opened again without a capacity, the ring has the default 15 slots,
    // not the 500 of the opening before.
    VMessageClose();
    // The file still holds 500 messages; the newest 15 are K586 to K599 and NEW. Opening alone
    // does not shorten the file, the next append does.
    ASSERT_EQ(MessageOpen(Path().c_str(), 0), 1);
    EXPECT_EQ(MessageCount(), 15);
    EXPECT_EQ(MessageKey(14), "NEW");
}

TEST_F(InstMsgTest, AppendWritesDateKeyAndParametersAndTheFileValidates) {
    ASSERT_EQ(MessageOpen(Path().c_str(), 0), 1);  // missing file: an empty repository
    // The empty repository is on disk right after the opening, before any append.
    EXPECT_EQ(ReadFile(Path()), "<?xml version=\"1.0\"?>\n<Repository/>\n");
    const char* values[] = {"ZANWS", "3.2.0.0", "-17"};
    ASSERT_EQ(MessageAppendExt(1, "INSTALLER_MSG_INSTALL_Error", values, 3), 1);
    EXPECT_EQ(ReadFile(Path()),
              "<?xml version=\"1.0\"?>\n<Repository>\n"
              "  <Message date=\"2024-03-01 12:02:01\" priority=\"1\" key=\"INSTALLER_MSG_INSTALL_Error\">\n"
              "    <parameter index=\"1\" value=\"ZANWS\"/>\n"
              "    <parameter index=\"2\" value=\"3.2.0.0\"/>\n"
              "    <parameter index=\"3\" value=\"-17\"/>\n"
              "  </Message>\n</Repository>\n");
    EXPECT_TRUE(XmllintValid());
    const char* six[] = {"1", "2", "3", "4", "5", "6"};
    // These three calls are refused before the ring is touched, so the count below is still 1.
    EXPECT_EQ(MessageAppendExt(0, "K", six, 6), 0);
    EXPECT_EQ(MessageAppendExt(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(MessageAppendExt(0, "K", nullptr, 2), 0);
    EXPECT_EQ(MessageCount(), 1);
    EXPECT_EQ(MessageOpen(Path().c_str(), 0), 0);  // already open
}

TEST_F(InstMsgTest, TheDefaultCapacityIsFifteenAndABrokenFileStartsEmpty) {
    // Cut off inside a tag, the file can be read but not parsed, which leads to a new repository
    // and not to the answer -1.
    WriteFile(Path(), "<Repository><Message");
    ASSERT_EQ(MessageOpen(Path().c_str(), 0), 1);
    EXPECT_EQ(MessageCount(), 0);
    // K0 to K14 fill the 15 slots, then K15 to K19 overwrite K0 to K4, which leaves K5 as the
    // oldest.
    for (int i = 0; i < 20; ++i)
        MessageAppend(0, ("K" + std::to_string(i)).c_str(), "v");
    EXPECT_EQ(MessageCount(), 15);
    EXPECT_EQ(MessageKey(0), "K5");
    VMessageClose();
    EXPECT_EQ(MessageAppend(0, "K", nullptr), 0);  // closed
    ASSERT_EQ(MessageOpen(Path().c_str(), 0), 1);  // opened again from the file
    EXPECT_EQ(MessageCount(), 15);
    EXPECT_EQ(MessageKey(14), "K19");
}

TEST_F(InstMsgTest, AnInvalidRepositoryOrBadArgumentsAreRefused) {
    // Well-formed, but the message lacks its date, so it is the validation that refuses it. The
    // failed opening leaves the repository closed, and the calls below are refused for their own
    // arguments.
    WriteFile(Path(), "<Repository><Message key='no date'/></Repository>");
    EXPECT_EQ(MessageOpen(Path().c_str(), 0), 0);
    EXPECT_EQ(MessageOpen("", 0), 0);
    EXPECT_EQ(MessageOpen(nullptr, 0), 0);
    EXPECT_EQ(MessageOpen(Path().c_str(), -1), 0);
    EXPECT_EQ(MessageOpen((dir_ / "missing/InstallMessage.xml").c_str(), 0), 0);  // cannot be saved
}

// A repository that is there but cannot be read (each of its reads and opens
// failing in turn) is never written over: the opening answers -1 and the run's
// notes name it.
TEST_F(InstMsgTest, ARepositoryThatCannotBeReadIsNeverWrittenOver) {
    const std::string history =
        "<Repository><Message date=\"d\" priority=\"0\" key=\"INSTALLER_MSG_INSTALL_Start\"/></Repository>";
    TempDir scratch;
    const auto answers =
        readfault::AnswersWithEachCallOf(scratch.path(), "/InstallMessage.xml", {"openr", "read"}, [&] {
            // Written anew for each run, because a run that opens the repository replaces the file
            // with its own append.
            WriteFile(Path(), history);
            const int opened = MessageOpen(Path().c_str(), 0);
            // The result is not checked: after a failed opening this append must leave the file
            // alone, which the comparison with history shows.
            MessageAppend(0, "K", nullptr);
            const bool named =
                !InstRunState().unfinished.empty() &&
                InstRunState().unfinished[0] == "Could not read the message repository " + Path();
            // 0 is an opening with the old and the new message in the ring, 3 an opening with
            // another count. 1 is a refusal that is noted and leaves the file intact, 2 is
            // anything else.
            return opened == 1                                            ? (MessageCount() == 2 ? 0 : 3)
                   : opened == -1 && named && ReadFile(Path()) == history ? 1
                                                                          : 2;
        });
    // The clean run and at least two failing calls, so the loop below cannot pass for want of
    // faults.
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::make_pair(std::string("the clean run"), 0));
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].second, 1) << answers[i].first;
}

}  // namespace
