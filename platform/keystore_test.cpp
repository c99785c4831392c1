// Tests of the per-user key store: sealing round trip, refusal of changed texts
// and of a key others may read, and the owner-only sealed file.
#include "platform/keystore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"

namespace {

using testutil::TempDir;

class KeystoreTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::KeystoreSetDir(dir_ / "cfg/trel"); }
    void TearDown() override { platform::KeystoreSetDir(""); }
    static mode_t Mode(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    TempDir dir_;
    std::string why_;
};

TEST_F(KeystoreTest, SealsWithAPrivateKeyAndRefusesChangedTexts) {
    std::string sealed, again, plain;
    ASSERT_EQ(platform::KeystoreSeal("1;A1B2C3;0011;1", &sealed, &why_), 0) << why_;
    EXPECT_EQ(Mode(dir_ / "cfg/trel"), 0700u);
    EXPECT_EQ(Mode(dir_ / "cfg/trel/secret.key"), 0600u);
    EXPECT_EQ(sealed.find("A1B2C3"), std::string::npos);
    ASSERT_EQ(platform::KeystoreSeal("1;A1B2C3;0011;1", &again, &why_), 0);
    EXPECT_NE(sealed, again);  // a fresh nonce each time
    ASSERT_EQ(platform::KeystoreUnseal(sealed, &plain, &why_), 0) << why_;
    EXPECT_EQ(plain, "1;A1B2C3;0011;1");

    for (size_t i : {size_t(0), size_t(30), sealed.size() - 1}) {
        std::string bad = sealed;
        bad[i] = char(bad[i] ^ 1);
        EXPECT_EQ(platform::KeystoreUnseal(bad, &plain, &why_), -1) << i;
        EXPECT_TRUE(plain.empty());
    }
    EXPECT_EQ(platform::KeystoreUnseal(sealed.substr(0, 39), &plain, &why_), -1);

    // Another user's key (another store) does not open it.
    platform::KeystoreSetDir(dir_ / "other");
    EXPECT_EQ(platform::KeystoreUnseal(sealed, &plain, &why_), -1);
}

// The key is read to the end of its file: a read that brings less than asked
// still gives the key, and a read that fails is reported as such.
TEST_F(KeystoreTest, TheKeyIsReadWholeOrNotAtAll) {
    std::string sealed, plain;
    ASSERT_EQ(platform::KeystoreSeal("1;A1B2C3;0011;1", &sealed, &why_), 0) << why_;
    for (const char* action : {"SHORT", "EIO"}) {
        faultsweep::Injector injector(dir_ / "counters");
        const int rc = faultsweep::RunForked(injector.Env("read:1", action), [&] {
            std::string text, why;
            const int r = platform::KeystoreUnseal(sealed, &text, &why);
            if (std::string(action) == "SHORT") return r == 0 && text == "1;A1B2C3;0011;1" ? 0 : 1;
            return r == -1 && why.find("not a key") == std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(1u, injector.Read().fired) << action;
        EXPECT_EQ(0, rc) << action;
    }
}

TEST_F(KeystoreTest, RefusesAKeyOthersMayRead) {
    std::string sealed, plain;
    ASSERT_EQ(platform::KeystoreSeal("x", &sealed, &why_), 0) << why_;
    chmod((dir_ / "cfg/trel/secret.key").c_str(), 0644);
    EXPECT_EQ(platform::KeystoreUnseal(sealed, &plain, &why_), -1);
    EXPECT_NE(why_.find("not private"), std::string::npos) << why_;
    chmod((dir_ / "cfg/trel/secret.key").c_str(), 0600);
    chmod((dir_ / "cfg/trel").c_str(), 0755);
    EXPECT_EQ(platform::KeystoreSeal("x", &sealed, &why_), -1);
}

// A sealed file whose read fails is reported with the read's error, never
// opened from the part read.
TEST_F(KeystoreTest, ASealedFileWhoseReadFailsIsReported) {
    const std::string file = dir_ / "codes.dat";
    ASSERT_EQ(platform::KeystoreWriteSealedFile(file, "codes", &why_), 0) << why_;
    faultsweep::Injector injector(dir_ / "counters");
    const int rc = faultsweep::RunForked(injector.Env("read:1", "EIO"), [&] {
        std::string plain, why;
        const int r = platform::KeystoreReadSealedFile(file, &plain, &why);
        return r == -1 && why == file + ": " + std::strerror(EIO) ? 0 : 1;
    });
    EXPECT_EQ(1u, injector.Read().fired);
    EXPECT_EQ(0, rc);
}

TEST_F(KeystoreTest, SealedFileIsOwnerOnlyAndReplacedWhole) {
    const std::string file = dir_ / "codes.dat";
    std::string plain;
    ASSERT_EQ(platform::KeystoreWriteSealedFile(file, "first", &why_), 0) << why_;
    EXPECT_EQ(Mode(file), 0600u);
    ASSERT_EQ(platform::KeystoreWriteSealedFile(file, "second", &why_), 0) << why_;
    ASSERT_EQ(platform::KeystoreReadSealedFile(file, &plain, &why_), 0) << why_;
    EXPECT_EQ(plain, "second");
    EXPECT_EQ(platform::KeystoreReadSealedFile(dir_ / "missing.dat", &plain, &why_), -1);
    EXPECT_EQ(platform::KeystoreWriteSealedFile(dir_ / "no/such/dir.dat", "x", &why_), -1);
}

// A write killed midway (the file size limit reached in its temporary file):
// the old sealed file stays whole, and the next write of the same file removes
// what the killed one left beside it.
TEST_F(KeystoreTest, TheNextWriteRemovesWhatAKilledWriteLeft) {
    const std::string file = dir_ / "codes.dat";
    std::string plain;
    ASSERT_EQ(platform::KeystoreWriteSealedFile(file, "first", &why_), 0) << why_;
    const pid_t pid = fork();
    if (pid == 0) {
        const struct rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        platform::KeystoreWriteSealedFile(file, "second", &why_);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    auto names = [this] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.is_regular_file()) found.push_back(e.path().filename().string());
        return found;
    };
    EXPECT_EQ(names().size(), 2u);  // the file and the killed write's temporary file
    ASSERT_EQ(platform::KeystoreReadSealedFile(file, &plain, &why_), 0) << why_;
    EXPECT_EQ(plain, "first");

    ASSERT_EQ(platform::KeystoreWriteSealedFile(file, "third", &why_), 0) << why_;
    EXPECT_EQ(names(), std::vector<std::string>{"codes.dat"});
    ASSERT_EQ(platform::KeystoreReadSealedFile(file, &plain, &why_), 0) << why_;
    EXPECT_EQ(plain, "third");
}

}  // namespace
