// Tests of the simulated runtime through its C interface, in this process and in
// forked processes that share the state directory.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faultinject/faultsweep.h"
#include "runtime/api.h"

namespace {

// The file's bytes ("" when it does not exist); a read that fails fails the
// test (a stream copy would take it for the end of the file).
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buf[4096];
    // The last chunk is shorter than the buffer, so read() reports failure for it while gcount()
    // still holds its bytes; the second test lets them in. A file of 5000 bytes gives 4096, then
    // 904, then a pass with gcount() 0 that ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        text.append(buf, size_t(in.gcount()));
    // A missing file sets only the stream's failbit and so passes this check with an empty text.
    // The badbit tested here stands for a read error on a file that did open.
    EXPECT_FALSE(in.bad()) << "cannot read " << path;
    return text;
}

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file before the next call into the runtime reads it. Existing content is replaced, not extended.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh ECU directory, state directory and call log, named by the runtime's
// configuration file in a temporary directory.
class ApiSimTest : public ::testing::Test {
  protected:
    // Prepares the files but starts no connection. Each test calls Init() or its own start, so it
    // can first write descriptions, change the configuration or fork.
    void SetUp() override {
        char tmpl[] = "/tmp/trel-apisim-XXXXXX";
        root_ = mkdtemp(tmpl);
        ecu_ = root_ + "/ecu";
        // Only the ECU directory is made here. The state directory is merely named in the
        // configuration below; a test that wants files in it before the first job has to create it
        // itself.
        mkdir(ecu_.c_str(), 0777);
        log_ = root_ + "/calls.log";
        // The lines differ on purpose in form: a comment line, blanks around '=', a CRLF ending
        // and a key without blanks. A parser that kept the blank or the carriage return would
        // break the tests that compare EcuPath with ecu_.
        WriteAll(root_ + "/api32.ini",
                 "; runtime configuration of the test\n[Configuration]\nEcuPath = " + ecu_ +
                     "\r\nStateDir = " + root_ + "/state\nCallLog=" + log_ + "\n");
        // The last argument overwrites the value a previous test left. The environment is
        // inherited across fork(), which is how child processes find the same ECU directory, state
        // directory and call log.
        setenv("MORVANE_INI_PATH", root_.c_str(), 1);
    }
    // Runs after tests that have already ended handle_ themselves, so this call may meet an ended
    // connection. It comes before the directory is removed, while the log named by the
    // configuration still has its place.
    void TearDown() override {
        __apiEnd(handle_);
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // The name carries its extension, since some tests vary the case of both parts. Writing the
    // same name again replaces the description, which several loops use to try one text after
    // another.
    void Describe(const std::string& name, const std::string& text) { WriteAll(ecu_ + "/" + name, text); }

    // ASSERT_TRUE returns from this function only: a refused start is recorded as a failure here,
    // and the calling test goes on to its next statement.
    void Init() { ASSERT_TRUE(__apiInit(&handle_)); }

    // Runs a job to its end and returns the final state.
    int Run(const char* ecu, const char* job, const char* para = "", const char* filter = "") {
        __apiJob(handle_, ecu, job, para, filter);
        return Wait();
    }
    // The length travels beside the pointer, so the bytes may contain zeros. Callers must build
    // such strings with an explicit length, as in std::string("\x61\x03", 2); a plain literal
    // would end at its first zero byte.
    int RunData(const char* ecu, const char* job, const std::string& bytes, const char* filter = "") {
        __apiJobData(handle_, ecu, job, reinterpret_cast<const unsigned char*>(bytes.data()),
                     int(bytes.size()), filter);
        return Wait();
    }
    // Polls without sleeping, because a described job counts its 'busy' in polls and not in time.
    // The limit turns a job that stays busy for 1000 polls into -1 and a failed comparison instead
    // of a hanging test.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int state = __apiState(handle_);
            if (state != API_BUSY) return state;
        }
        return -1;
    }
    // Gives "<missing>" when the call is refused, so a test can tell an absent result from one
    // that is there with an empty text. Sets of job results count from 1; set 0 is the system set.
    std::string Text(const char* name, unsigned short set = 1) {
        char buf[API_TEXT_MAX];
        return __apiResultText(handle_, buf, name, set, "") ? buf : "<missing>";
    }
    // The buffer is as large as the largest binary result in these tests, the 65536 bytes of BIG.
    // The string is built from the returned length, so zero bytes inside the data survive.
    std::string Binary(const char* name, unsigned short set = 1) {
        std::vector<unsigned char> buf(65536);
        uint32_t len = 0;
        if (!__apiResultBinaryExt(handle_, buf.data(), &len, uint32_t(buf.size()), name, set))
            return "<missing>";
        return std::string(reinterpret_cast<char*>(buf.data()), len);
    }
    std::string ErrorText() {
        char buf[API_CONFIG_MAX];
        __apiErrorText(handle_, buf, sizeof buf);
        return buf;
    }

    // Runs `body` in a forked process with its own connection; true when it exited 0.
    template <typename F>
    bool InChild(F body) {
        // The child has a copy of this process's memory but shares only files with it. It opens
        // its own handle instead of using handle_, and what it changes reaches the parent through
        // the state directory or the call log.
        pid_t pid = fork();
        if (pid == 0) {
            unsigned int h = 0;
            // Exit code 99 stands for a start that failed, apart from the small codes the bodies
            // return. InChild itself only tells zero from everything else.
            int rc = __apiInit(&h) ? body(h) : 99;
            __apiEnd(h);
            // _exit() skips static destructors, exit handlers and the flushing of stdio buffers.
            // With exit() the child could print output the parent had buffered before the fork a
            // second time.
            _exit(rc);
        }
        // A child killed by a signal has no exit code, so WIFEXITED is asked first; such a death
        // counts as a failure like a nonzero code.
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string root_, ecu_, log_;
    unsigned int handle_ = 0;
};

TEST_F(ApiSimTest, ResultsOfEveryTypeReadBackAsDescribed) {
    // 65536 bytes is one more than an unsigned short can count, so this result needs the call with
    // the 32-bit length. Because 7 is odd, i * 7 runs through all 256 byte values in every 256
    // steps, zero included.
    std::string big(65536, '\0');
    std::string big_hex;
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = char(i * 7);
        char b[3];
        // Without the cast a negative char would be widened with its sign and print as FFFFFF..
        // instead of two digits. The buffer holds exactly two digits and the terminator.
        snprintf(b, sizeof b, "%02X", uint8_t(big[i]));
        big_hex += b;
    }
    // Several values lie beyond the signed type of the same width: 0xC8 is 200, W is above 32767
    // and D above 2147483647. The quotes around T keep its outer blanks. Results before the first
    // 'set' line belong to set 1.
    Describe("d_types.prg",
             "variant D_TYPES_V2\njob STATUS\n"
             "  char C = -5\n  byte B = 0xC8\n  int I = -1234\n  word W = 60000\n"
             "  long L = -100000\n  dword D = 4000000000\n  real R = 3.25\n"
             "  text T = \"  Hallo Welt  \"\n  binary X = 01 02 FF\n"
             "set 2\n  text JOB_STATUS = OKAY\n  binary BIG = " +
                 big_hex +
                 "\n"
                 "set 3\n  word COUNT = 3\n");
    Init();
    ASSERT_EQ(Run("D_Types", "status"), API_READY);

    unsigned short sets = 0;
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    // The count covers the sets of the job's results, 1 to 3. The system set 0 can be read as well
    // but is not counted.
    EXPECT_EQ(sets, 3);
    char var[API_NAME_MAX];
    ASSERT_TRUE(__apiResultVar(handle_, var));
    EXPECT_STREQ(var, "D_TYPES_V2");

    char c;
    unsigned char b;
    int16_t i;
    uint16_t w;
    int32_t l;
    uint32_t d;
    double r;
    ASSERT_TRUE(__apiResultChar(handle_, &c, "C", 1));
    // The result is described as B and asked for as b: result names are matched without regard to
    // case.
    ASSERT_TRUE(__apiResultByte(handle_, &b, "b", 1));
    ASSERT_TRUE(__apiResultInt(handle_, &i, "I", 1));
    ASSERT_TRUE(__apiResultWord(handle_, &w, "W", 1));
    ASSERT_TRUE(__apiResultLong(handle_, &l, "L", 1));
    ASSERT_TRUE(__apiResultDWord(handle_, &d, "D", 1));
    ASSERT_TRUE(__apiResultReal(handle_, &r, "R", 1));
    EXPECT_EQ(c, -5);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(i, -1234);
    EXPECT_EQ(w, 60000);
    EXPECT_EQ(l, -100000);
    EXPECT_EQ(d, 4000000000u);
    EXPECT_EQ(r, 3.25);
    EXPECT_EQ(Text("T"), "  Hallo Welt  ");
    // Reading as text converts the value: a word comes as decimal digits, a binary as pairs of hex
    // digits separated by blanks. The same X read as binary below gives the three raw bytes.
    EXPECT_EQ(Text("W"), "60000");
    EXPECT_EQ(Text("X"), "01 02 FF");
    EXPECT_EQ(Binary("X"), std::string("\x01\x02\xFF", 3));
    EXPECT_EQ(Text("JOB_STATUS", 2), "OKAY");
    EXPECT_EQ(Binary("BIG", 2), big);

    // Names, numbers and formats in the order described; set 0 is the system set.
    const int formats[] = {APIFORMAT_CHAR, APIFORMAT_BYTE, APIFORMAT_INTEGER,
                           APIFORMAT_WORD, APIFORMAT_LONG, APIFORMAT_DWORD,
                           APIFORMAT_REAL, APIFORMAT_TEXT, APIFORMAT_BINARY};
    const char* names[] = {"C", "B", "I", "W", "L", "D", "R", "T", "X"};
    unsigned short count = 0;
    ASSERT_TRUE(__apiResultNumber(handle_, &count, 1));
    ASSERT_EQ(count, 9);
    // Result numbers start at 1, so entry k of the set is element k - 1 of the arrays. Each name
    // found this way is then used to ask for the format, which ties the two calls together.
    for (unsigned short k = 1; k <= count; ++k) {
        char name[API_NAME_MAX];
        int format = -1;
        ASSERT_TRUE(__apiResultName(handle_, name, k, 1));
        EXPECT_STREQ(name, names[k - 1]);
        ASSERT_TRUE(__apiResultFormat(handle_, &format, name, 1));
        EXPECT_EQ(format, formats[k - 1]) << name;
    }
    // Nine results are described, so number 10 is the first that does not exist.
    EXPECT_FALSE(__apiResultName(handle_, var, 10, 1));
    EXPECT_EQ(__apiErrorCode(handle_), 35);
    // The system set holds the job name as the caller wrote it, in lower case here, not the
    // spelling STATUS of the description.
    EXPECT_EQ(Text("JOBNAME", 0), "status");
    EXPECT_EQ(Text("SETS", 0), "3");

    // Conversions that do not fit, and buffers that are too small, fail.
    EXPECT_FALSE(__apiResultByte(handle_, &b, "C", 1));
    // T holds words, from which no integer can be made. The byte call above fails for another
    // reason: C is -5, below the range of a byte.
    EXPECT_FALSE(__apiResultInt(handle_, &i, "T", 1));
    unsigned char small[API_BINARY_MAX];
    unsigned short small_len = 0;
    // BIG has 65536 bytes and cannot go through this call, whose length is an unsigned short. It
    // has to fail with error 41 and not hand over a shortened value; Binary() reads the same
    // result through the other call.
    EXPECT_FALSE(__apiResultBinary(handle_, small, &small_len, "BIG", 2));
    EXPECT_EQ(__apiErrorCode(handle_), 41);
    EXPECT_FALSE(__apiResultDWord(handle_, &d, "NONE", 1));
    // The job answered three sets, so set 4 is refused instead of being reported as an empty one.
    EXPECT_FALSE(__apiResultNumber(handle_, &count, 4));
}

TEST_F(ApiSimTest, ResultFilterKeepsNamedResults) {
    Describe("f.prg", "job J\n  byte A = 1\n  byte B = 2\n  byte C = 3\n  text JOB_STATUS = OKAY\n");
    Init();
    // A filter is a list of names separated by semicolons. Neither its order nor its case matters:
    // "c;a" keeps A and C.
    ASSERT_EQ(Run("F", "J", "", "c;a"), API_READY);
    unsigned short count = 0;
    ASSERT_TRUE(__apiResultNumber(handle_, &count, 1));
    // The three are A, C and JOB_STATUS, which the filter did not name. B is gone from the count
    // as well as from the lookup.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Text("A"), "1");
    EXPECT_EQ(Text("B"), "<missing>");
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY") << "a filter always keeps the job's status";
    // A filter for one result, as a step that then checks the status uses it.
    ASSERT_EQ(Run("F", "J", "", "B"), API_READY);
    EXPECT_EQ(Text("B"), "2");
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY");
    EXPECT_EQ(Text("A"), "<missing>");
}

TEST_F(ApiSimTest, BusyJobBecomesReadyAfterItsPolls) {
    Describe("slow.prg", "job WAIT\n  busy 3\n  text JOB_STATUS = OKAY\n");
    Init();
    __apiJob(handle_, "SLOW", "WAIT", "", "");
    char info[API_NAME_MAX];
    // Asking for the job's name does not use up a poll, and neither does the refused result read
    // below. All three busy answers of 'busy 3' still follow.
    EXPECT_EQ(__apiJobInfo(handle_, info), 0);
    EXPECT_STREQ(info, "WAIT");
    EXPECT_EQ(Text("JOB_STATUS"), "<missing>");  // no results while busy
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    // This call takes a poll just as __apiState does: it is the third busy answer, and the next
    // poll finds the job ready.
    EXPECT_EQ(__apiStateExt(handle_, 100), API_BUSY);
    EXPECT_EQ(__apiState(handle_), API_READY);
    // Once ready, the state stays ready on further polls, and the results can still be read
    // afterwards.
    EXPECT_EQ(__apiState(handle_), API_READY);
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY");
}

TEST_F(ApiSimTest, BreakEndsABusyJobWithoutItsEffects) {
    Describe("slow.prg", "job WRITE\n  busy 5\n  store VIN = $1\njob READ\n  text VIN = ${VIN}\n");
    Init();
    __apiJob(handle_, "SLOW", "WRITE", "WVIN123", "");
    // One of five busy polls is used here, so the job is broken off well before its end. The store
    // line takes effect only when a job ends, which is why nothing of WVIN123 remains.
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    __apiBreak(handle_);
    EXPECT_EQ(__apiState(handle_), API_BREAK);
    ASSERT_EQ(Run("SLOW", "READ"), API_READY);
    // The description gives VIN no value and the write never happened, so ${VIN} is filled with
    // nothing. The result itself exists and is empty; it is not "<missing>".
    EXPECT_EQ(Text("VIN"), "");
}

TEST_F(ApiSimTest, InjectedFaultsEndInTheErrorState) {
    Describe("bad.prg",
             "job ERR\n  busy 1\n  error 100 \"Sensor defekt\"\n"
             "job MUTE\n  noanswer\n"
             "job FLAKY\n  fails 2 25 Kommunikation gestoert\n  text JOB_STATUS = OKAY\n");
    Init();
    // The job is started without Wait(), so the busy poll before the error can be seen: a fault
    // does not shorten the time a job is busy.
    __apiJob(handle_, "BAD", "ERR", "", "");
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    EXPECT_EQ(__apiState(handle_), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 100);
    EXPECT_EQ(ErrorText(), "Sensor defekt");
    unsigned short sets = 0;
    // A job that ended in the error state offers no results, not even their number.
    EXPECT_FALSE(__apiResultSets(handle_, &sets));

    EXPECT_EQ(Run("BAD", "MUTE"), API_ERROR);
    // Error 19 means that the unit did not answer. Telegrams sent to an address without an ECU end
    // with the same code.
    EXPECT_EQ(__apiErrorCode(handle_), 19);

    // In 'fails 2 25 TEXT' the first number says how many runs fail and the second is their error
    // code; the text runs to the end of the line and needs no quotes. Runs one and two fail and
    // the third succeeds.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Run("BAD", "FLAKY"), API_ERROR);
        EXPECT_EQ(__apiErrorCode(handle_), 25);
        EXPECT_EQ(ErrorText(), "Kommunikation gestoert");
    }
    EXPECT_EQ(Run("BAD", "FLAKY"), API_READY);
    // A job that succeeds clears the error code of the run before it.
    EXPECT_EQ(__apiErrorCode(handle_), 0);
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY");
}

TEST_F(ApiSimTest, MissingDescriptionsAndJobsAreErrors) {
    Describe("known.prg", "job J\n");
    Init();
    EXPECT_EQ(Run("UNKNOWN", "J"), API_ERROR);
    // The codes tell the two cases apart: 30 when no description has the ECU's name, 31 when the
    // description exists but lacks the job.
    EXPECT_EQ(__apiErrorCode(handle_), 30);
    EXPECT_EQ(Run("KNOWN", "NOPE"), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 31);
    EXPECT_EQ(ErrorText(), "job not found: NOPE");
    // The path leads back to known.prg, which does exist, so error 30 can only come from the name
    // being refused.
    EXPECT_EQ(Run("../ecu/known", "J"), API_ERROR);  // a name, never a path
    EXPECT_EQ(__apiErrorCode(handle_), 30);
}

TEST_F(ApiSimTest, JobDescribedForAParameterTextAnswersOnlyThatText) {
    // The text after 'if' is compared as text, not as a number, so "016" and "16;" do not match
    // 16. They fall to the plain description, whose value 99 marks that way. An empty parameter
    // text can be described too, with if "".
    Describe("func.prg",
             "job IDENT_FUNKTIONAL if 16\n  int ID_SG_ADR = 16\n"
             "job ident_funktional\n  int ID_SG_ADR = 99\n"
             "job IDENT_FUNKTIONAL if \"\"\n  int ID_SG_ADR = 0\n"
             "job AIF_LESEN_FUNKTIONAL if 32\n  text AIF_ZB_NR = 6900001\n");
    Init();
    struct Case {
        const char* job;
        const char* params;
        const char* answer;  // ID_SG_ADR or AIF_ZB_NR, or "<error N>"
    } cases[] = {
        {"IDENT_FUNKTIONAL", "16", "16"},
        {"Ident_Funktional", "", "0"},
        {"IDENT_FUNKTIONAL", "016", "99"},
        {"IDENT_FUNKTIONAL", "16;", "99"},
        {"AIF_LESEN_FUNKTIONAL", "32", "6900001"},
        {"AIF_LESEN_FUNKTIONAL", "33", "<error 31>"},  // no plain description
    };
    for (const auto& c : cases) {
        const bool aif = std::string(c.job) == "AIF_LESEN_FUNKTIONAL";
        // A failed run is turned into text with its error code, so one comparison covers answers
        // and errors. The result asked for depends on the job, since the two jobs name different
        // ones.
        const std::string got = Run("FUNC", c.job, c.params) == API_READY
                                    ? Text(aif ? "AIF_ZB_NR" : "ID_SG_ADR")
                                    : "<error " + std::to_string(__apiErrorCode(handle_)) + ">";
        EXPECT_EQ(got, c.answer) << c.job << " " << c.params;
    }
}

TEST_F(ApiSimTest, JobListNamesEveryDescribedJobOnceThenItsStatus) {
    Describe("kombi.prg",
             "job IDENT\njob AIF_GWSZ_LESEN if 1\njob STATUS_AIF_GWSZ_LESEN\njob AIF_GWSZ_LESEN\n");
    Describe("own.prg", "job _JOBS\n  text JOBNAME = ONLY\n");
    Init();
    ASSERT_EQ(Run("KOMBI", "_jobs"), API_READY) << ErrorText();
    unsigned short sets = 0;
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    // Four job lines make three names, because AIF_GWSZ_LESEN with and without 'if' is one job and
    // is listed at its first place. The fourth set holds the status, so a caller has to expect one
    // set more than there are jobs.
    ASSERT_EQ(sets, 4);
    EXPECT_EQ(Text("JOBNAME", 1), "IDENT");
    EXPECT_EQ(Text("JOBNAME", 2), "AIF_GWSZ_LESEN");
    EXPECT_EQ(Text("JOBNAME", 3), "STATUS_AIF_GWSZ_LESEN");
    EXPECT_EQ(Text("JOB_STATUS", 4), "OKAY");
    EXPECT_EQ(Text("JOBNAME", 4), "<missing>");
    EXPECT_EQ(Text("JOBNAME", 0), "_jobs");
    // A description that describes the job itself answers as it says.
    ASSERT_EQ(Run("OWN", "_JOBS"), API_READY);
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    // The description's own _JOBS replaces the built-in list completely: one set, and no status
    // set added behind it.
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(Text("JOBNAME", 1), "ONLY");
}

TEST_F(ApiSimTest, NamesDifferingOnlyInCaseGiveTheFirstFileByName) {
    Init();
    // Both files exist in each pass with the same contents; only the order in which they are
    // created changes. DME.prg wins both times because 'D' (0x44) sorts before 'd' (0x64). The
    // test needs a file system that tells the two names apart.
    for (bool reverse : {false, true}) {
        Describe(reverse ? "DME.prg" : "dme.PRG",
                 reverse ? "variant UPPER\njob J\n" : "variant LOWER\njob J\n");
        Describe(reverse ? "dme.PRG" : "DME.prg",
                 reverse ? "variant LOWER\njob J\n" : "variant UPPER\njob J\n");
        ASSERT_EQ(Run("Dme", "J"), API_READY);
        char var[API_NAME_MAX];
        ASSERT_TRUE(__apiResultVar(handle_, var));
        EXPECT_STREQ(var, "UPPER") << reverse;
        // Both files have to go before the next pass. Rewriting a file that exists would leave its
        // directory entry where it is, and the creation order would not change.
        unlink((ecu_ + "/DME.prg").c_str());
        unlink((ecu_ + "/dme.PRG").c_str());
    }
}

TEST_F(ApiSimTest, DescriptionsAddedOrRenamedBetweenJobsAreFoundAtOnce) {
    Describe("A.prg", "variant FIRST\njob J\n");
    Init();
    // Runs a job first so that the runtime has already looked through the directory once. The
    // changes below then test whether it notices what came later.
    ASSERT_EQ(Run("A", "J"), API_READY);
    Describe("B.prg", "job J\n");  // within the same tick of the directory's time
    EXPECT_EQ(Run("B", "J"), API_READY) << ErrorText();
    // After the rename the path used for the first job no longer exists, while the ECU name A
    // still matches the new file a.PRG without regard to case. The new variant name proves that
    // the new text was read.
    ASSERT_EQ(rename((ecu_ + "/A.prg").c_str(), (ecu_ + "/a.PRG").c_str()), 0);
    WriteAll(ecu_ + "/a.PRG", "variant SECOND\njob J\n");
    ASSERT_EQ(Run("A", "J"), API_READY) << ErrorText();
    char var[API_NAME_MAX];
    ASSERT_TRUE(__apiResultVar(handle_, var));
    EXPECT_STREQ(var, "SECOND");
    unlink((ecu_ + "/a.PRG").c_str());
    // With the file gone the job ends in error 30, so a description read earlier is not used in
    // its place.
    EXPECT_EQ(Run("A", "J"), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 30);
}

TEST_F(ApiSimTest, BadDescriptionsNameTheirLine) {
    // Each text has a bad line, and the message must name its number and reason. Two cases depend
    // on how names are compared: J and j are the same job, and if 16 equals if "16" because the
    // quotes are not part of the text.
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"job J\n  byte B = 256\n", "line 2: bad byte value for B"},
        {"job J\n  char C = x\n", "line 2: bad char value for C"},
        {"job J\n  binary X = 0\n", "line 2: bad binary value for X"},
        {"busy 2\n", "line 1: 'BUSY' outside a job"},
        {"job J\n  frobnicate\n", "line 2: unknown keyword 'FROBNICATE'"},
        {"job J\njob j\n", "line 2: job j described twice"},
        {"job J if 16\njob j if \"16\"\n", "line 2: job j described twice"},
        {"job J when 16\n", "line 1: job needs NAME [if TEXT]"},
        {"telegram 01 ?? 03\n", "line 1: telegram rule needs '=' between request and answers"},
        {"telegram * 01 = 02\n", "line 1: '*' must end the request pattern"},
        {"address 0x10000\n", "line 1: bad address"},
        {"telegram 01 = 02 mem(t1,4\n", "line 1: bad answer"},
        {"telegram 01 = t1024\n", "line 1: bad answer item 't1024'"},
        {"telegram 01 = mem(t1)\n", "line 1: bad memory item 'mem(t1)'"},
        {"telegram 01 = mem(t1+t2,1)\n", "line 1: bad memory item"},
        {"telegram 01 = lenx\n", "line 1: bad answer bytes 'lenx'"},
        {"telegram 01 write(0,t5..t4) = 02\n", "line 1: bad write"},
        {"telegram 01 write(0,t1..) 02 = 02\n", "line 1: write(...) must end the request"},
    };
    Init();
    // Every pass rewrites the same file, so each error must come from the text just written.
    // Several texts never describe a job J; error 33 for the description still comes before a
    // missing job would be reported.
    for (const auto& c : cases) {
        Describe("broken.prg", c.text);
        EXPECT_EQ(Run("BROKEN", "J"), API_ERROR) << c.text;
        EXPECT_EQ(__apiErrorCode(handle_), 33) << c.text;
        EXPECT_NE(ErrorText().find(c.why), std::string::npos) << ErrorText();
    }
}

TEST_F(ApiSimTest, JobsAndConfigurationNeedAStartedConnection) {
    Describe("e.prg", "job J\n");
    char value[API_CONFIG_MAX];
    // Handle 1 has not been started in this test. The call is refused with error 32 and the code
    // can be read under that same handle; a job on it ends in the error state instead of being
    // ignored.
    EXPECT_FALSE(__apiGetConfig(1, "EcuPath", value));
    EXPECT_EQ(__apiErrorCode(1), 32);
    __apiJob(1, "E", "J", "", "");
    EXPECT_EQ(__apiState(1), API_ERROR);

    Init();
    EXPECT_TRUE(__apiGetConfig(handle_, "ecupath", value));
    EXPECT_EQ(std::string(value), ecu_);
    __apiEnd(handle_);
    // Ending the connection takes the configuration away from the handle: the value that could be
    // read a moment ago is refused with the same error as before the start.
    EXPECT_FALSE(__apiGetConfig(handle_, "EcuPath", value));
    EXPECT_EQ(__apiErrorCode(handle_), 32);
}

TEST_F(ApiSimTest, EveryReadBackItemAnswersAfterStart) {
    Init();
    // The configuration file of the test sets only EcuPath among these names, so the others must
    // answer with values of the runtime's own.
    const char* items[] = {"MorvaneVersion",  "MorvaneIniPath", "MorvaneConfigCount", "MorvaneConfigName",
                           "EcuPath",         "RetryComm",      "UBattHandling",      "IgnitionHandling",
                           "TracePath",       "SystemTraceSys", "SystemTraceBip",     "SystemTraceIfh",
                           "ApiTrace",        "IfhTrace",       "SimulationPath",     "Simulation",
                           "BipDebugLevel",   "Interface",      "SystemResults",      "SystemTraceNet",
                           "NetworkProtocol", "TaskPriority",   "CodeMapping",        "TraceSize"};
    char value[API_CONFIG_MAX];
    for (const char* item : items)
        EXPECT_TRUE(__apiGetConfig(handle_, item, value)) << item;
    ASSERT_TRUE(__apiGetConfig(handle_, "TraceSize", value));
    // This is the runtime's default, as the test's configuration file does not mention TraceSize.
    EXPECT_STREQ(value, "1024");
    ASSERT_TRUE(__apiSetConfig(handle_, "TracePath", "/tmp/t"));
    ASSERT_TRUE(__apiGetConfig(handle_, "tracepath", value));
    EXPECT_STREQ(value, "/tmp/t");
}

TEST_F(ApiSimTest, ConfigurationNamesIgnoreCaseAndReadBack) {
    Init();
    char value[API_CONFIG_MAX];
    ASSERT_TRUE(__apiGetConfig(handle_, "MORVANEINIPATH", value));
    // The item gives the directory taken from the environment variable, without the name of the
    // file in it.
    EXPECT_EQ(std::string(value), root_);
    ASSERT_TRUE(__apiSetConfig(handle_, "ApiTrace", "3"));
    ASSERT_TRUE(__apiGetConfig(handle_, "APITRACE", value));
    EXPECT_STREQ(value, "3");
    ASSERT_TRUE(__apiSetConfig(handle_, "ECUPATH", root_.c_str()));
    ASSERT_TRUE(__apiGetConfig(handle_, "EcuPath", value));
    EXPECT_EQ(std::string(value), root_);

    // A directory that does not exist is refused and the old value stays.
    EXPECT_FALSE(__apiSetConfig(handle_, "EcuPath", (root_ + "/missing").c_str()));
    EXPECT_EQ(__apiErrorCode(handle_), 38);
    ASSERT_TRUE(__apiGetConfig(handle_, "ecuPath", value));
    EXPECT_EQ(std::string(value), root_);
    // An unknown name is an error and not an empty value, so a caller can tell the two apart.
    EXPECT_FALSE(__apiGetConfig(handle_, "NeverSet", value));
    EXPECT_FALSE(__apiSetConfig(handle_, "ApiTrace", std::string(300, 'x').c_str()));

    // The configuration text of __apiInitExt is applied as well.
    __apiEnd(handle_);
    std::string config = "ApiTrace=5;IfhTrace=2";
    // The last argument takes NAME=VALUE pairs separated by semicolons. The second argument reads
    // back below as the item Interface.
    ASSERT_TRUE(__apiInitExt(&handle_, "STD:OBD", "", "", config.c_str()));
    ASSERT_TRUE(__apiGetConfig(handle_, "ifhtrace", value));
    EXPECT_STREQ(value, "2");
    ASSERT_TRUE(__apiGetConfig(handle_, "Interface", value));
    EXPECT_STREQ(value, "STD:OBD");

    // A configuration file value that would be refused keeps the runtime from starting.
    __apiEnd(handle_);
    WriteAll(root_ + "/api32.ini", "[Configuration]\nEcuPath=" + root_ + "/missing\n");
    // The missing directory gives the same error 38 here as it does when __apiSetConfig tries to
    // set it.
    EXPECT_FALSE(__apiInit(&handle_));
    EXPECT_EQ(__apiErrorCode(handle_), 38);
}

TEST_F(ApiSimTest, VersionCheck) {
    char text[API_NAME_MAX];
    EXPECT_TRUE(__apiCheckVersion(API_VERSION, text));
    // A caller that asks for a version above the one in the header is refused.
    EXPECT_FALSE(__apiCheckVersion(API_VERSION + 1, text));
    EXPECT_NE(std::string(text), "");
}

// A job-data block: kind, unit, MSB flag, masks, data at a unit address.
std::string Block(int kind, int unit, int msb, const std::string& mask, uint32_t unit_address,
                  const std::string& data) {
    // The header has 21 bytes: kind, unit and MSB flag at 0 to 2, up to four mask bytes at 9 to
    // 12, the data length at 13, a count at 15 and the unit address at 17. Data and an end byte
    // 0x03 follow, so two data bytes make a block of 24. Numbers are stored low byte first.
    std::string b(21, '\0');
    b[0] = char(kind);
    b[1] = char(unit);
    b[2] = char(msb);
    // The mask may have four bytes at most; a fifth would run into the data length at 13.
    for (size_t i = 0; i < mask.size(); ++i)
        b[9 + i] = mask[i];
    // Kind 1 counts its data bytes here too, while a kind 2 block carries one masked unit and so
    // gets 1.
    size_t count = kind == 1 ? data.size() : 1;
    b[13] = char(data.size() & 0xFF);
    b[14] = char(data.size() >> 8);
    b[15] = char(count & 0xFF);
    b[16] = char(count >> 8);
    // The address counts units, not bytes: the runtime multiplies it by the unit size. Unit 2 at
    // 0x80 means byte 0x100, and the four bytes written here are 80 00 00 00.
    for (int i = 0; i < 4; ++i)
        b[17 + i] = char(unit_address >> (8 * i));
    return b + data + '\x03';
}

TEST_F(ApiSimTest, NumbersWithLeadingZerosAreDecimal) {
    Describe("n.prg",
             "memory_fill 0\nmemory 0100 AA\njob J\n  byte B = 010\n  word W = 0x0010\n"
             "  long L = -010\n  coding read A\n");
    Init();
    // Reads one byte at decimal 100. Had 'memory 0100' been taken as octal, AA would lie at 64 and
    // this read would find the fill byte 0.
    std::string read = Block(1, 1, 0, "\xFF", 100, std::string(1, '\0'));
    ASSERT_EQ(RunData("N", "J", read), API_READY) << ErrorText();
    EXPECT_EQ(Text("B"), "10");
    EXPECT_EQ(Text("W"), "16");
    EXPECT_EQ(Text("L"), "-10");
    // The answer repeats the 21-byte header before the memory bytes, so the data starts at offset
    // 21.
    EXPECT_EQ(Binary("A").substr(21, 1), "\xAA");
}

TEST_F(ApiSimTest, CodingWrittenInOneProcessReadsBackUnderItsMaskInAnother) {
    Describe("d_motor.prg",
             "memory_fill 0xFF\nmemory 0x0100 11 22 33 44\n"
             "job CODIERUNG_SCHREIBEN\n  coding write CODIER_ANTWORT\n  text JOB_STATUS = OKAY\n"
             "job CODIERUNG_LESEN\n  coding read CODIER_DATEN\n  text JOB_STATUS = OKAY\n");
    Init();
    // Writer: a whole-unit block at 0x100 (unit 2) and a masked unit at 0x102.
    std::string whole = Block(1, 2, 1, "\xFF\xFF", 0x80, "\xA1\xA2");
    // Unit address 0x81 with unit 2 is byte 0x102. The mask allows the low four bits of the first
    // byte and nothing of the second.
    std::string masked = Block(2, 2, 1, std::string("\x0F\x00", 2), 0x81, std::string("\x05\x00", 2));
    // The child has ended before the parent reads, so the bytes can only reach the reader through
    // the state directory.
    ASSERT_TRUE(InChild([&](unsigned int h) {
        for (const std::string& block : {whole, masked}) {
            __apiJobData(h, "D_MOTOR", "CODIERUNG_SCHREIBEN",
                         reinterpret_cast<const unsigned char*>(block.data()), int(block.size()), "");
            if (__apiState(h) != API_READY) return 1;
            unsigned char answer[API_BINARY_MAX];
            unsigned short len = 0;
            if (!__apiResultBinary(h, answer, &len, "CODIER_ANTWORT", 1)) return 2;
            if (std::string(reinterpret_cast<char*>(answer), len) != block)
                return 3;  // the write echoes its block
        }
        return 0;
    }));

    // Reader: the data block answers header, memory bytes, end byte.
    std::string read = Block(1, 2, 1, "\xFF\xFF", 0x80, std::string(4, '\0'));
    ASSERT_EQ(RunData("D_MOTOR", "CODIERUNG_LESEN", read), API_READY);
    EXPECT_EQ(Binary("CODIER_DATEN"), read.substr(0, 21) + "\xA1\xA2\x35\x44" + "\x03");
    // 0x33 under mask 0x0F with data 0x05 gives 0x35; 0x103 (mask 0) keeps 0x44.

    // A malformed block is refused and changes nothing.
    std::string broken = whole;
    // The end byte must be 0x03. Everything before it is the valid block from above, so the
    // refusal rests on this byte alone.
    broken.back() = '\x04';
    EXPECT_EQ(RunData("D_MOTOR", "CODIERUNG_SCHREIBEN", broken), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 34);
    // Twenty bytes do not even fill the 21-byte header. The read that follows shows that neither
    // bad block left a trace.
    EXPECT_EQ(RunData("D_MOTOR", "CODIERUNG_SCHREIBEN", whole.substr(0, 20)), API_ERROR);
    ASSERT_EQ(RunData("D_MOTOR", "CODIERUNG_LESEN", read), API_READY);
    EXPECT_EQ(Binary("CODIER_DATEN").substr(21, 4), "\xA1\xA2\x35\x44");
}

// A masked unit as the coding-data handler lays it out: `count` entries of
// ascending addresses; MSB-first puts the padding for the bytes below the first
// entry before them, LSB-first after them.
std::string MaskedUnit(int unit, int msb, uint32_t unit_address, int count, const std::string& mask,
                       const std::string& data) {
    std::string b = Block(2, unit, msb, mask, unit_address, data);
    // Block() has put the size of the padded data here; the real block gives the number of
    // entries. For an upper byte alone in a word, data and mask have two bytes but the length says
    // 1.
    b[13] = char(count);
    return b;
}

TEST_F(ApiSimTest, MaskedUnitsReachTheAddressesOfTheirEntries) {
    struct Case {
        const char* what;
        int unit, msb, count;
        std::string mask, data;
        uint32_t first;     // address of the first entry
        std::string bytes;  // memory from `first` on after the write (fill 0)
    } cases[] = {
        {"LSB, both bytes of a word", 2, 0, 2, std::string("\x0F\xFF", 2), std::string("\x35\x7E", 2), 0x20,
         std::string("\x05\x7E", 2)},
        {"LSB, upper byte only", 2, 0, 1, std::string("\xFF\x00", 2), std::string("\x7E\x00", 2), 0x21,
         std::string("\x7E", 1)},
        {"LSB, lower byte only", 2, 0, 1, std::string("\x00\xF0", 2), std::string("\x00\x5A", 2), 0x20,
         std::string("\x50\x00", 2)},
        {"LSB, middle of a long", 4, 0, 2, std::string("\x00\xFF\xFF\x00", 4),
         std::string("\x00\x11\x22\x00", 4), 0x21, std::string("\x11\x22", 2)},
        {"MSB, both bytes of a word", 2, 1, 2, std::string("\x0F\xFF", 2), std::string("\x35\x7E", 2), 0x20,
         std::string("\x05\x7E", 2)},
        {"MSB, upper half of a long", 4, 1, 2, std::string("\x00\x00\xFF\xFF", 4),
         std::string("\x00\x00\x11\x22", 4), 0x22, std::string("\x11\x22", 2)},
    };
    Describe("mask.prg", "memory_fill 0\njob W\n  coding write A\njob R\n  coding read A\n");
    Init();
    for (const auto& c : cases) {
        // Each case starts from the fill value 0, so a byte the case before it wrote cannot be
        // taken for this one's.
        ASSERT_TRUE(__apiSetConfig(handle_, "SimReset", ""));
        // Dividing by the unit puts every case at byte 0x20: unit address 0x10 for words and 8 for
        // longs.
        std::string block = MaskedUnit(c.unit, c.msb, 0x20 / c.unit, c.count, c.mask, c.data);
        ASSERT_EQ(RunData("MASK", "W", block), API_READY) << c.what << ": " << ErrorText();
        // Reads the same four bytes with unit 1 and a plain block, so the check does not depend on
        // the masked addressing it is meant to prove.
        std::string read = Block(1, 1, 0, "\xFF", 0x20, std::string(4, '\0'));
        ASSERT_EQ(RunData("MASK", "R", read), API_READY) << c.what;
        std::string memory = Binary("A").substr(21, 4);
        // In the first case 0x35 under mask 0x0F leaves 0x05 at 0x20, and 0x7E under 0xFF arrives
        // whole at 0x21.
        EXPECT_EQ(memory.substr(c.first - 0x20, c.bytes.size()), c.bytes) << c.what;

        // Reading the same unit back gives each entry's byte at the entry's position.
        ASSERT_EQ(RunData("MASK", "R", block), API_READY) << c.what;
        std::string answer = Binary("A");
        for (size_t i = 0; i < c.mask.size(); ++i) {
            // Positions with mask 0 are padding or untouched bytes, and nothing is said about what
            // the answer holds there.
            if (c.mask[i] != 0) {
                EXPECT_EQ(answer[21 + i], char(c.data[i] & c.mask[i])) << c.what << " position " << i;
            }
        }
    }
}

// Parameter fields in identity names: one job stores per key position, another
// answers per position; a parameter that gives no plain name changes nothing.
TEST_F(ApiSimTest, ParameterFieldsPickTheIdentityValueNames) {
    // Fields of the parameter text may form part of a name: with "2;BBB;z" the write job stores
    // CODE_2 = BBB and SEEN_2_z = x. The read job uses field 1 inside a name and field 2 as the
    // whole name.
    Describe("keys.prg",
             "value CODE_1 = AAA\n"
             "job WRITE_CODE\n  store CODE_$1 = $2\n  store SEEN_$1_$3 = x\n"
             "job READ_CODE\n  text CODE = ${code_$1}\n  text RAW = ${$2}\n");
    Init();
    ASSERT_EQ(Run("KEYS", "READ_CODE", "1;CODE_1"), API_READY);
    EXPECT_EQ(Text("CODE"), "AAA");
    EXPECT_EQ(Text("RAW"), "AAA");
    ASSERT_EQ(Run("KEYS", "WRITE_CODE", "2;BBB;z"), API_READY);
    // The value was stored as SEEN_2_z and is asked for as SEEN_2_Z, and the read job writes code_
    // in lower case: value names ignore case in both fixed and filled parts.
    ASSERT_EQ(Run("KEYS", "READ_CODE", "2;SEEN_2_Z"), API_READY);
    EXPECT_EQ(Text("CODE"), "BBB");
    EXPECT_EQ(Text("RAW"), "x");
    // A field that breaks out of the name is refused before anything is stored;
    // in a read it names nothing.
    for (const char* params : {"../x;CCC;z", "2;DDD;a b", "2;EEE;a}"}) {
        // The second and third texts give a good name for the first store line and spoil only the
        // second. CODE_2 still being BBB afterwards shows that all names are checked before the
        // first value is stored.
        EXPECT_EQ(Run("KEYS", "WRITE_CODE", params), API_ERROR) << params;
        EXPECT_EQ(__apiErrorCode(handle_), 34) << params;
    }
    ASSERT_EQ(Run("KEYS", "READ_CODE", "2;a b"), API_READY);
    EXPECT_EQ(Text("CODE"), "BBB");
    EXPECT_EQ(Text("RAW"), "");
}

TEST_F(ApiSimTest, IdentityValuesWrittenByOneJobAreReadByAnother) {
    // In a job, $1 and $2 are the fields of the parameter text, $0 is the whole text and $$ is a
    // dollar sign. With S123 as the second field, ORDER therefore becomes "S123;$".
    Describe("cas.prg",
             "value VIN = WBA0000000000001\n"
             "job FG_SCHREIBEN\n  store VIN = $1\n  store ORDER = $2;$$\n"
             "job FG_LESEN\n  text FG_NR = ${vin}\n  text ORDER = ${ORDER}\n  text RAW = [$0]\n");
    Init();
    ASSERT_EQ(Run("CAS", "FG_LESEN"), API_READY);
    EXPECT_EQ(Text("FG_NR"), "WBA0000000000001");
    ASSERT_TRUE(InChild([](unsigned int h) {
        __apiJob(h, "CAS", "FG_SCHREIBEN", "WBA1234567890123;S123", "");
        return __apiState(h) == API_READY ? 0 : 1;
    }));
    ASSERT_EQ(Run("CAS", "FG_LESEN", "x;y"), API_READY);
    EXPECT_EQ(Text("FG_NR"), "WBA1234567890123");
    EXPECT_EQ(Text("ORDER"), "S123;$");
    EXPECT_EQ(Text("RAW"), "[x;y]");

    // A reset names a variant, never a path.
    WriteAll(root_ + "/victim.state", "keep");
    // Taken as a path from the state directory, the name would lead to the victim.state written
    // above. The file must keep its text and the call must fail with error 38.
    EXPECT_FALSE(__apiSetConfig(handle_, "SimReset", "../victim"));
    EXPECT_EQ(__apiErrorCode(handle_), 38);
    EXPECT_EQ(ReadAll(root_ + "/victim.state"), "keep");
    // Resets this one variant, named without regard to case, and the VIN falls back to the
    // description's value. It is written once more below to try the empty name, which resets
    // everything.
    ASSERT_TRUE(__apiSetConfig(handle_, "SimReset", "Cas"));
    ASSERT_EQ(Run("CAS", "FG_LESEN"), API_READY);
    EXPECT_EQ(Text("FG_NR"), "WBA0000000000001");
    ASSERT_TRUE(InChild([](unsigned int h) {
        __apiJob(h, "CAS", "FG_SCHREIBEN", "WBA1234567890123;S123", "");
        return __apiState(h) == API_READY ? 0 : 1;
    }));

    // A reset brings the vehicle back to its description.
    ASSERT_TRUE(__apiSetConfig(handle_, "SimReset", ""));
    ASSERT_EQ(Run("CAS", "FG_LESEN"), API_READY);
    EXPECT_EQ(Text("FG_NR"), "WBA0000000000001");
}

// A job that reads a unit's stored value, with each of its reads, listings,
// opens, lookups and locks failing in turn (and each read cut to half): it
// answers the stored value or an error, never the description's value from a
// state file read in part or an ECU description cut short. The state file
// spans several reads; the value sits at its end and the result last in the
// description.
TEST_F(ApiSimTest, AFailedReadOfAUnitsStateOrDescriptionIsAnErrorNeverOtherData) {
    std::string job = "job FG_LESEN\n";
    for (int i = 0; i < 60; ++i)
        job += "  text PAD" + std::to_string(i) + " = padding of the description\n";
    Describe("cas.prg", "value VIN = WBA0000000000001\n" + job + "  text FG_NR = ${vin}\n");
    std::string state = "# state\n";
    for (int i = 0; state.size() < 20000; ++i)
        state += "value PAD" + std::to_string(i) + " " + std::string(90, 'p') + "\n";
    // No job has run yet in this test, so the state directory must be made by hand before a state
    // file can be placed in it.
    mkdir((root_ + "/state").c_str(), 0777);
    WriteAll(root_ + "/state/cas.state", state + "value VIN WBA1234567890123\n");
    Init();
    faultsweep::Injector injector(root_ + "/counters");
    // Runs one step with a single fault armed. The place names a kind of call and its number, such
    // as "read:3"; the action says what happens to it.
    auto armed = [&](const std::string& at, const std::string& action, const std::function<void()>& step) {
        EXPECT_TRUE(faultsweep::RunArmed(injector.Env(at, action), step));
    };
    auto run = [&](const std::string& at, const std::string& action) {
        // Starts as an error, so a step that never ran cannot pass for a good answer. The result
        // is read after the step, outside the armed part.
        int state = API_ERROR;
        armed(at, action, [&] { state = Run("CAS", "FG_LESEN"); });
        return state == API_READY ? Text("FG_NR") : "error";
    };
    // Without a fault the stored value wins over the description's. This run also yields the
    // number of calls of each kind, which bounds the loops below.
    ASSERT_EQ("WBA1234567890123", run("", ""));
    const FaultShared counted = injector.Read();
    size_t faults = 0;
    for (int kind = kFaultRead; kind < kFaultKindCount; ++kind) {
        for (const char* action : {"EIO", "SHORT"}) {
            // Cutting a call to half its size makes sense only for reads; listings, opens, lookups
            // and locks are only made to fail.
            if (std::string(action) == "SHORT" && kind != kFaultRead) continue;
            for (uint64_t n = 1; n <= counted.count[kind]; ++n) {
                const std::string at = std::string(faultinject_kind_name(kind)) + ":" + std::to_string(n);
                // The count starts again for each run, so n means the n-th call of that run and
                // not of the whole test.
                injector.Reset();
                const std::string answer = run(at, action);
                faults += injector.Read().fired;
                // Two answers are allowed. WBA0000000000001 would mean that a damaged state was
                // taken for an empty one, and "<missing>" that a shortened description was taken
                // for a whole one.
                EXPECT_TRUE(answer == "error" || answer == "WBA1234567890123") << at << " " << action << ": " << answer;
            }
        }
    }
    // Guards the sweep itself: if no fault ever fired, every run would give the right answer and
    // the loops would prove nothing.
    EXPECT_GT(faults, 3u);
    // A configuration file that cannot be read refuses the start: its defaults
    // would name another ECU path and state directory.
    __apiEnd(handle_);
    bool started = true;
    injector.Reset();
    // Fails the first read of the start, and the fired count below confirms that it was hit.
    armed("read:1", "EIO", [&] { started = __apiInit(&handle_); });
    EXPECT_EQ(1u, injector.Read().fired);
    EXPECT_FALSE(started);
    EXPECT_EQ(38, __apiErrorCode(handle_));
}

TEST_F(ApiSimTest, FaultMemoryIsReadAndCleared) {
    Describe("dme.prg",
             "fault 0x2A01 Drosselklappe\nfault 0x100 \"Temperatur \"\n"
             "job FS_LESEN\n  text JOB_STATUS = OKAY\n  faults read\n"
             "job FS_LOESCHEN\n  faults clear\n");
    Init();
    ASSERT_EQ(Run("DME", "FS_LESEN"), API_READY);
    unsigned short sets = 0;
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    // Two entries and the job's own results make three sets. The job's set comes last although its
    // result line stands before 'faults read'.
    EXPECT_EQ(sets, 3);  // one set per entry, then the job's own results
    uint32_t code = 0;
    ASSERT_TRUE(__apiResultDWord(handle_, &code, "FAULT_CODE", 1));
    EXPECT_EQ(code, 0x2A01u);
    // The quotes in the description keep the blank at the end of the fault's text.
    EXPECT_EQ(Text("FAULT_TEXT", 2), "Temperatur ");
    EXPECT_EQ(Text("JOB_STATUS", 3), "OKAY");
    ASSERT_EQ(Run("DME", "FS_LOESCHEN"), API_READY);
    ASSERT_EQ(Run("DME", "FS_LESEN"), API_READY);
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(Text("JOB_STATUS", 1), "OKAY");
}

TEST_F(ApiSimTest, FaultReadingNamesItsResultsAndMayRefuseAnEmptyMemory) {
    // The two names after 'faults read' replace FAULT_CODE and FAULT_TEXT, the names used when
    // none are given. The 'faults none' line gives the error code and text for an empty memory.
    Describe("dme.prg",
             "fault 4711 Lambdasonde\n"
             "job FS_LESEN\n  faults read F_ORT_NR F_ORT_TEXT\n  faults none 98 \"no faults stored\"\n"
             "job FS_LOESCHEN\n  faults clear\n");
    Init();
    ASSERT_EQ(Run("DME", "FS_LESEN", "", "F_ORT_NR"), API_READY);
    // The count starts at 9 so that a call which left it untouched could not pass the check for 0
    // below.
    unsigned short sets = 0, count = 9;
    ASSERT_TRUE(__apiResultSets(handle_, &sets));
    EXPECT_EQ(sets, 2);
    EXPECT_EQ(Text("F_ORT_NR", 1), "4711");
    // The filter kept only the code; the status set is there though the job names no result.
    int format = 0;
    EXPECT_FALSE(__apiResultFormat(handle_, &format, "F_ORT_TEXT", 1));
    ASSERT_TRUE(__apiResultNumber(handle_, &count, 2));
    EXPECT_EQ(count, 0);
    ASSERT_EQ(Run("DME", "FS_LOESCHEN"), API_READY);
    // The memory was just cleared, so the 'faults none' line turns the read into error 98 instead
    // of an answer with the status set alone.
    EXPECT_EQ(Run("DME", "FS_LESEN"), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 98);
    for (const char* bad : {"faults read F/ORT", "faults read A B C", "faults none", "faults keep"}) {
        // The lines fail for different reasons: a name with a slash, three names where two are
        // allowed, no error code, and an unknown word.
        Describe("bad.prg", std::string("job J\n  ") + bad + "\n");
        EXPECT_EQ(Run("BAD", "J"), API_ERROR) << bad;
    }
}

TEST_F(ApiSimTest, CountedFailuresAreNotLostBetweenProcesses) {
    // Eight processes run the job five times each at once; the state lock must
    // count every one of the 40 failures, so the 41st run succeeds.
    Describe("flaky.prg", "job J\n  fails 40 25 busy\n");
    std::vector<pid_t> pids;
    for (int p = 0; p < 8; ++p) {
        pid_t pid = fork();
        // The children are forked before this process has a connection, and each one starts its
        // own.
        if (pid == 0) {
            unsigned int h = 0;
            int failures = 0;
            // If the start fails, the count stays 0 and the child exits with 1.
            if (__apiInit(&h)) {
                for (int k = 0; k < 5; ++k) {
                    __apiJob(h, "FLAKY", "J", "", "");
                    failures += __apiState(h) == API_ERROR && __apiErrorCode(h) == 25;
                }
            }
            // Each child must see all five of its runs fail with error 25: eight times five is
            // exactly the 40 described. An update lost between two processes would leave a failure
            // over for the parent's run.
            _exit(failures == 5 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    // Waiting starts only after all eight children were forked, so that they really compete for
    // the state lock.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Init();
    EXPECT_EQ(Run("FLAKY", "J"), API_READY);
}

TEST_F(ApiSimTest, JobsATmodeDescriptionAddRunBesideTheBuiltInOnes) {
    Describe("tmode.prg",
             "job LESE_INTERFACE_TYP\n  text TYP = Tamsel\n"
             "job REICHE_AN_INTERFACE_DURCH\n  text JOB_STATUS = OKAY\n");
    Init();
    ASSERT_EQ(RunData("tmode", "LESE_INTERFACE_TYP", "", "TYP"), API_READY) << ErrorText();
    // A text result can be read as binary too and gives its characters, without a terminator.
    EXPECT_EQ(Binary("TYP"), "Tamsel");
    EXPECT_EQ(RunData("TMODE", "REICHE_AN_INTERFACE_DURCH", std::string("\x04\x00\xFF\xFF\x11", 5)),
              API_READY);
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY");
    // The built-in jobs still answer.
    EXPECT_EQ(RunData("TMODE", "SETZE_SG_PARAM_ZURUECK", ""), API_READY) << ErrorText();
}

// The TMODE interface block with `address` in word 2, as the telegram layer builds it.
std::string InterfaceBlock(int address) {
    // The block consists of two-byte words, low byte first, so word 2 begins at byte 4. Only its
    // low byte is set, which limits the address to 0xFF.
    std::string b(20, '\0');
    b[0] = 6;
    b[4] = char(address);
    return b;
}

TEST_F(ApiSimTest, RawTelegramsAreAnsweredByTheAddressedEcusRules) {
    Describe("ews.prg",
             "address 0x44\nkeybytes EF 8F\ntelegram_error 26 \"unbekanntes Telegramm\"\n"
             "telegram 04 44 ?? 03 = 06 44 A1 00 00 03 | 06 44 A0 12 34 03\n"
             "telegram 05 44 * = 03 44 A0\n");
    Describe("other.prg", "address 0x12\njob J\n");
    Init();
    // The address stays selected for the telegram jobs that follow, until another block or a reset
    // changes it.
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x44)), API_READY);

    // The answer queue: busy first, then the data; the last answer repeats.
    const char* expected[] = {"\x06\x44\xA1\x00\x00\x03", "\x06\x44\xA0\x12\x34\x03",
                              "\x06\x44\xA0\x12\x34\x03"};
    for (const char* answer : expected) {
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x04\x44\x77\x03", 4), "SG_ANTWORT"),
                  API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), std::string(answer, 6));
    }
    ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x05\x44\x01\x02", 4)), API_READY);
    EXPECT_EQ(Binary("SG_ANTWORT"), "\x03\x44\xA0");

    // No rule matches: the ECU's configured error.
    EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x04\x44\x77\x04", 4)), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 26);
    EXPECT_EQ(ErrorText(), "unbekanntes Telegramm");

    ASSERT_EQ(RunData("TMODE", "HOLE_KEYBYTES", ""), API_READY);
    EXPECT_EQ(Binary("KEYBYTES"), "\xEF\x8F");

    // Repeated sending: each fetch sends the telegram again.
    ASSERT_EQ(RunData("TMODE", "SENDE_TELEGR_WIEDERHOLT", std::string("\x05\x44\x09", 3)), API_READY);
    // No telegram is passed here: the job fetches an answer to the one handed over by the repeat
    // job. Once the repetition is stopped, the same call is an error.
    ASSERT_EQ(RunData("TMODE", "HOLE_ANTWORT_TELEGR", ""), API_READY);
    EXPECT_EQ(Binary("SG_ANTWORT"), "\x03\x44\xA0");
    ASSERT_EQ(RunData("TMODE", "STOPPE_WIEDERH_ANFORDERUNG", ""), API_READY);
    EXPECT_EQ(RunData("TMODE", "HOLE_ANTWORT_TELEGR", ""), API_ERROR);

    // An address without an ECU does not answer; parameters are checked.
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x45)), API_READY);
    EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x04\x44\x77\x03", 4)), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 19);
    EXPECT_EQ(RunData("TMODE", "SETZE_ANTWORTLAENGE", "\xFF\xFF"), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 40);
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAM_ZURUECK", ""), API_READY);
    // The reset took the selected address away, so a telegram now has no ECU to go to.
    EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x01"), API_ERROR);
}

// A unit's state records the position of an answer queue only while a later
// answer waits; a rule with one answer, or a queue at its last, which repeats,
// leaves the state file as it was, so a unit read once or twice holds the same.
TEST_F(ApiSimTest, TelegramAnswerQueueKeepsOnlyAPositionThatChangesTheNextAnswer) {
    Describe("ews.prg", "address 0x44\ntelegram 01 = 0A\ntelegram 02 = 0B | 0C\n");
    Init();
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x44)), API_READY);
    const std::string state = root_ + "/state/ews.state";
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x01"), API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), "\x0A");
    }
    // The state directory's file for the unit must not even exist: two sends of a telegram with
    // one answer left nothing to remember.
    EXPECT_NE(access(state.c_str(), F_OK), 0) << "a rule with one answer changes no state";
    const char* queue[] = {"\x0B", "\x0C", "\x0C"};
    std::string saved;
    for (const char* answer : queue) {
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x02"), API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), answer);
        // Kept after the first answer, when the position has moved on to the second. The two later
        // sends both give 0C and must not touch the file again.
        if (saved.empty()) saved = ReadAll(state);
    }
    EXPECT_EQ(ReadAll(state), saved) << "the queue at its last answer stays where it is";
}

// A process killed while it saved a unit's state or made its memory file
// leaves the temporary file; the unit's next job removes it.
TEST_F(ApiSimTest, TheNextJobRemovesTheSaveFilesOfAKilledProcess) {
    Describe("ews.prg", "address 0x44\njob J\n");
    Init();
    ASSERT_EQ(Run("EWS", "J"), API_READY);  // makes the state directory
    const std::vector<std::string> leftovers = {"ews.state.tmp", "ews.mem.tmp", "ews.flash.tmp"};
    for (const std::string& name : leftovers)
        WriteAll(root_ + "/state/" + name, "cut");
    // J stores nothing, so the removal cannot depend on a new save: running the job is enough.
    ASSERT_EQ(Run("EWS", "J"), API_READY);
    for (const std::string& name : leftovers)
        EXPECT_NE(access((root_ + "/state/" + name).c_str(), F_OK), 0) << name;
}

// Units on one line share its address: their rules are tried in the order of
// the file names, and a telegram only the second knows reaches it.
TEST_F(ApiSimTest, TelegramAddressSharedByTwoDescriptionsGoesToTheFirstByName) {
    const std::string first = "address 0x44\ntelegram 01 = 0A\ntelegram_error 26 \"unknown telegram\"\n";
    const std::string second = "address 0x44\ntelegram 01 = 0B\ntelegram 02 = 0C\n";
    // Written in both orders, so the directory's own order cannot decide.
    for (bool reverse : {false, true}) {
        // The contents stay tied to the names in both passes; only the order of writing is
        // swapped.
        Describe(reverse ? "a_first.prg" : "b_second.prg", reverse ? first : second);
        Describe(reverse ? "b_second.prg" : "a_first.prg", reverse ? second : first);
        Init();
        ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x44)), API_READY);
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x01"), API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), "\x0A") << reverse;
        // The first unit has no rule for 02, yet its telegram error does not come at once. The
        // second unit is asked first and answers.
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x02"), API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), "\x0C") << reverse;
        EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", "\x03"), API_ERROR);
        EXPECT_EQ(__apiErrorCode(handle_), 26) << "the first unit's telegram error";
        __apiEnd(handle_);
        unlink((ecu_ + "/a_first.prg").c_str());
        unlink((ecu_ + "/b_second.prg").c_str());
    }
}

TEST_F(ApiSimTest, TmodeDescriptionAddsFaultsToTheBuiltInJobs) {
    // These jobs carry the names of built-in ones and add to them: SENDE_TELEGRAMM becomes busy
    // for two polls and gains results, while the telegram's answer still comes from the ECU. 'set
    // 0' puts EXTRA into the system set.
    Describe("Tmode.PRG",
             "job SENDE_TELEGRAMM\n  busy 2\n  text JOB_STATUS = OKAY\nset 0\n  text EXTRA = yes\n"
             "job HOLE_KEYBYTES\n  word N = 1${MISSING}99999\n");
    Describe("ews.prg", "address 0x44\nkeybytes 01\ntelegram 01 = 02\n");
    Init();
    ASSERT_EQ(RunData("tmode", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x44)), API_READY);
    __apiJobData(handle_, "TMODE", "SENDE_TELEGRAMM", reinterpret_cast<const unsigned char*>("\x01"), 1, "");
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    EXPECT_EQ(__apiState(handle_), API_BUSY);
    EXPECT_EQ(__apiState(handle_), API_READY);
    EXPECT_EQ(Binary("SG_ANTWORT"), "\x02");
    EXPECT_EQ(Text("JOB_STATUS"), "OKAY");
    EXPECT_EQ(Text("EXTRA", 0), "yes");

    // A result whose filled value does not fit its format fails the job, as in
    // every other description.
    EXPECT_EQ(RunData("TMODE", "HOLE_KEYBYTES", ""), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 42);
}

TEST_F(ApiSimTest, CallLogHasOneLinePerCallWithArgumentsAndAnswer) {
    Describe("log.prg", "job J\n  busy 1\n");
    Init();
    // The quote in the filter is there for the log, which must write it as \x22 so that it does
    // not end the quoted argument. The bytes are logged in hex between angle brackets.
    __apiJobData(handle_, "LOG", "J", reinterpret_cast<const unsigned char*>("\x01\xAB"), 2, "R\"1");
    __apiState(handle_);
    __apiState(handle_);
    // The child writes to the same log. Its process number is unknown here, so the last check
    // looks for the line without one.
    ASSERT_TRUE(InChild([](unsigned int h) { return __apiSetConfig(h, "ApiTrace", "1") ? 0 : 1; }));
    std::string log = ReadAll(log_);
    // Every line begins with the process number, which tells the lines of several processes apart
    // in one log.
    std::string pid = std::to_string(getpid());
    EXPECT_NE(log.find(pid + " __apiInit() -> 1 state=1 error=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(pid + " __apiJobData(\"LOG\", \"J\", <01 AB>, \"R\\x221\") -> state=0 error=0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(pid + " __apiState() -> 0 error=0\n" + pid + " __apiState() -> 1 error=0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" __apiSetConfig(\"ApiTrace\", \"1\") -> 1 error=0\n"), std::string::npos) << log;
}

// A coding ECU on the raw-telegram interface: a write service stores telegram
// bytes at the address the telegram names, a read service answers memory bytes,
// and a job reads the same coding memory through a job-data block.
const char kCodingEcu[] =
    "address 0x60\n"
    "telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor\n"
    "telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor\n"
    "telegram 60 05 09 ?? = 60 len A0 t3 mem(t3*16+0x100,16) xor\n"
    "job CODIERUNG_LESEN\n  coding read CODIER_DATEN\n";

// Appends the exclusive-or of all bytes, the check byte that 'xor' puts at the end of an answer.
// 60 04 A0 gives C4.
std::string Xor(const std::string& bytes) {
    char x = 0;
    for (char c : bytes)
        x ^= c;
    return bytes + x;
}

TEST_F(ApiSimTest, TelegramWrittenInOneProcessIsAnsweredFromMemoryInTheNext) {
    // In the rules, t0 is the telegram's first byte, and t3t4 joins two bytes with the high one
    // first: 01 00 is address 0x100. 'len' counts the whole answer with the check byte, so 60 len
    // A0 xor has length 4.
    Describe("codier.prg", kCodingEcu);
    auto send = [](unsigned int h, const std::string& telegram, std::string* answer) {
        std::string block = InterfaceBlock(0x60);
        // The address is set again on each send, because the lambda serves two connections, the
        // child's and this process's.
        __apiJobData(h, "TMODE", "SETZE_SG_PARAMETER_ALLG",
                     reinterpret_cast<const unsigned char*>(block.data()), 20, "");
        __apiJobData(h, "TMODE", "SENDE_TELEGRAMM", reinterpret_cast<const unsigned char*>(telegram.data()),
                     int(telegram.size()), "");
        unsigned char buf[API_BINARY_MAX];
        unsigned short len = 0;
        if (__apiState(h) != API_READY || !__apiResultBinary(h, buf, &len, "SG_ANTWORT", 1)) return false;
        *answer = std::string(reinterpret_cast<char*>(buf), len);
        return true;
    };
    ASSERT_TRUE(InChild([&](unsigned int h) {
        std::string answer;
        if (!send(h, std::string("\x60\x0A\x0A\x01\x00\x11\x22\x33\x44\x55", 10), &answer)) return 1;
        return answer == Xor(std::string("\x60\x04\xA0", 3)) ? 0 : 2;
    }));
    Init();
    std::string answer;
    // Asks for five bytes from 0x101. Four of them were written by the child and the fifth is
    // fill; the length is 3 + 5 + 1 = 9.
    ASSERT_TRUE(send(handle_, std::string("\x60\x06\x08\x01\x01\x05", 6), &answer));
    EXPECT_EQ(answer, Xor(std::string("\x60\x09\xA0\x22\x33\x44\x55\xFF", 8)));  // 0x105 never written
    // The block service: address t3 × 16 + 0x100; block 0 holds the bytes written.
    ASSERT_TRUE(send(handle_, std::string("\x60\x05\x09\x00", 4), &answer));
    // Four leading bytes, sixteen from memory and the check byte make 21, which is the 0x15 in the
    // answer. Five of the sixteen were written and eleven are fill.
    EXPECT_EQ(answer, Xor(std::string("\x60\x15\xA0\x00\x11\x22\x33\x44\x55", 9) + std::string(11, '\xFF')));
    // The job-data read sees the same coding memory.
    std::string read = Block(1, 1, 0, "", 0x100, std::string(3, '\0'));
    ASSERT_EQ(RunData("CODIER", "CODIERUNG_LESEN", read), API_READY);
    EXPECT_EQ(Binary("CODIER_DATEN").substr(21, 3), "\x11\x22\x33");
    // A reset brings the coding memory back to the description.
    ASSERT_TRUE(__apiSetConfig(handle_, "SimReset", ""));
    ASSERT_EQ(RunData("CODIER", "CODIERUNG_LESEN", read), API_READY);
    EXPECT_EQ(Binary("CODIER_DATEN").substr(21, 3), "\xFF\xFF\xFF");
    // A telegram too short for the bytes a rule uses matches no rule.
    EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x60\x06\x08\x01\x01", 5)), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 19);
}

TEST_F(ApiSimTest, FixedRuleFirstWinsAndBusyAnswerComesFirst) {
    // The extra rules stand before those of kCodingEcu because the first rule that matches
    // answers. The exact telegram comes before the wider pattern for the same reason.
    Describe("codier.prg", std::string("telegram 60 06 08 01 00 02 = 60 04 A2 xor\n"
                                       "telegram 60 06 08 * = 60 04 A1 xor | 60 len A0 mem(t3t4,t5) xor\n") +
                               kCodingEcu);
    Init();
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x60)), API_READY);
    // Stores 11 22 at 0x100 for the reads below. The two rules put in front match only service 08,
    // so this telegram still reaches the write rule.
    ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x60\x0A\x0A\x01\x00\x11\x22", 7)), API_READY);
    struct Step {
        std::string telegram, answer;
    } steps[] = {
        {std::string("\x60\x06\x08\x01\x00\x02", 6), Xor(std::string("\x60\x04\xA2", 3))},  // the fault
        {std::string("\x60\x06\x08\x01\x00\x01", 6), Xor(std::string("\x60\x04\xA1", 3))},  // busy first
        {std::string("\x60\x06\x08\x01\x00\x01", 6), Xor(std::string("\x60\x05\xA0\x11", 4))},
        {std::string("\x60\x06\x08\x01\x01\x01", 6), Xor(std::string("\x60\x05\xA0\x22", 4))},
    };
    // The steps build on each other: the queue belongs to the rule, not to the telegram. The
    // fourth telegram differs from the third but matches the same rule, so it gets the memory
    // answer at once and not busy again.
    for (const auto& step : steps) {
        ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", step.telegram), API_READY);
        EXPECT_EQ(Binary("SG_ANTWORT"), step.answer);
    }
}

TEST_F(ApiSimTest, TelegramRangesBeyondFourGigabytesAreRefusedWithoutEffect) {
    Describe("far.prg",
             "address 0x61\n"
             "telegram 61 01 ?? ?? * write(t2t3*65536+0xFFFF,t4..) = 61 A0\n"
             "telegram 61 02 ?? ?? = mem(t2t3*65536+0xFFFF,2)\n"
             "telegram 61 03 = mem(0xFFFFFFFF,1)\n");
    Init();
    ASSERT_EQ(RunData("TMODE", "SETZE_SG_PARAMETER_ALLG", InterfaceBlock(0x61)), API_READY);
    // With t2t3 = FFFF the address is 0xFFFF0000 + 0xFFFF = 0xFFFFFFFF. Two bytes from there would
    // need an address past 32 bits, and the range must be refused rather than wrap round to 0.
    for (const std::string& telegram :
         {std::string("\x61\x01\xFF\xFF\x01\x02", 6), std::string("\x61\x02\xFF\xFF", 4)}) {
        EXPECT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", telegram), API_ERROR);
        EXPECT_EQ(__apiErrorCode(handle_), 40);
    }
    // The last address is reachable; the refused write changed nothing.
    ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x61\x01\xFF\xFF\x07", 5)), API_READY);
    ASSERT_EQ(RunData("TMODE", "SENDE_TELEGRAMM", std::string("\x61\x03", 2)), API_READY);
    EXPECT_EQ(Binary("SG_ANTWORT"), "\x07");
}

}  // namespace

// The CRC-16/ARC of bytes, bit by bit (independent of the runtime's table).
uint16_t Crc16Arc(const std::string& bytes) {
    // Starts at 0 and ends without a final inversion, so the checksum of no bytes is 0, as the
    // test of the range "0;0" expects.
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

TEST_F(ApiSimTest, FlashBlocksLandAtTheirAddressesAndAreErasedAndChecked) {
    Describe("prog.prg",
             "variant PROG\nflash_fill 0xFF\nmemory 0x20010 AA\n"
             "job FLASH_SCHREIBEN\n  flash write ANTWORT EMPFANG_CRC\n"
             "job FLASH_LOESCHEN\n  flash erase\n"
             "job FLASH_PRUEFSUMME\n  flash checksum CRC\n");
    Init();
    // A block at 32-bit address 0x20010 in another process; the coding memory stays apart.
    const std::string data = "\x01\x02\x03\x04\x05";
    // With unit 1 the unit address is the byte address. 0x20010 does not fit 16 bits, so a runtime
    // that dropped the upper half would store elsewhere.
    const std::string block = Block(1, 1, 0, "\xFF", 0x20010, data);
    ASSERT_TRUE(InChild([&](unsigned int h) {
        __apiJobData(h, "PROG", "FLASH_SCHREIBEN", reinterpret_cast<const unsigned char*>(block.data()),
                     int(block.size()), "");
        uint16_t crc = 0;
        return __apiState(h) == API_READY && __apiResultWord(h, &crc, "EMPFANG_CRC", 1) &&
                       crc == Crc16Arc(data)
                   ? 0
                   : 1;
    }));
    // The write ran on the child's connection. Its results do not reach this one, though the flash
    // bytes do.
    EXPECT_EQ(Binary("ANTWORT"), "<missing>");
    // Runs the checksum job for a range given as START;LENGTH and returns its CRC, reporting a
    // failed job with the range that caused it.
    auto checksum = [&](const char* range) {
        uint16_t crc = 0;
        EXPECT_EQ(Run("PROG", "FLASH_PRUEFSUMME", range), API_READY) << range << ": " << ErrorText();
        EXPECT_TRUE(__apiResultWord(handle_, &crc, "CRC", 1));
        return crc;
    };
    EXPECT_EQ(checksum("0x20010;5"), Crc16Arc(data));
    // Never-written flash reads as the fill byte around the block.
    EXPECT_EQ(checksum("0x2000F;7"), Crc16Arc("\xFF" + data + "\xFF"));
    EXPECT_EQ(checksum("0;0"), 0);

    // Erasing the middle three bytes, then everything.
    ASSERT_EQ(Run("PROG", "FLASH_LOESCHEN", "0x20011;3"), API_READY) << ErrorText();
    EXPECT_EQ(checksum("0x20010;5"), Crc16Arc("\x01\xFF\xFF\xFF\x05"));
    // A length of 0x100000000 from 0 covers the whole 32-bit range, so the length has to be
    // handled in more than 32 bits.
    ASSERT_EQ(Run("PROG", "FLASH_LOESCHEN", "0;0x100000000"), API_READY) << ErrorText();
    EXPECT_EQ(checksum("0x20010;5"), Crc16Arc(std::string(5, '\xFF')));

    // Parameters that do not fit change nothing and end with error 34.
    ASSERT_EQ(RunData("PROG", "FLASH_SCHREIBEN", block), API_READY);
    // The texts try a missing field, one too many, something that is no number, a negative start,
    // a range that ends past 32 bits and a start past them, refused even with length 0.
    for (const char* bad : {"", "0x20010", "1;2;3", "x;1", "-1;2", "0xFFFFFFFF;2", "0x100000000;0"}) {
        EXPECT_EQ(Run("PROG", "FLASH_LOESCHEN", bad), API_ERROR) << bad;
        EXPECT_EQ(__apiErrorCode(handle_), 34) << bad;
        EXPECT_EQ(Run("PROG", "FLASH_PRUEFSUMME", bad), API_ERROR) << bad;
    }
    // Flash takes whole blocks only: a block of kind 2, which writes under a mask, is refused with
    // error 34.
    const std::string masked = Block(2, 1, 0, "\xFF", 0x20010, "\x09");
    EXPECT_EQ(RunData("PROG", "FLASH_SCHREIBEN", masked), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 34);
    EXPECT_EQ(checksum("0x20010;5"), Crc16Arc(data));
    // The flash is part of the variant's state: a reset empties it.
    ASSERT_TRUE(__apiSetConfig(handle_, "SimReset", "PROG"));
    EXPECT_EQ(checksum("0x20010;5"), Crc16Arc(std::string(5, '\xFF')));
    const std::string log = ReadAll(log_);
    EXPECT_NE(log.find("__apiJob(\"PROG\", \"FLASH_PRUEFSUMME\", \"0x20010;5\""), std::string::npos);
}

TEST_F(ApiSimTest, FlashLinesAreChecked) {
    // The lines lack a needed name, have too many, use a word 'flash' does not know, or give a
    // name that is not plain. Each must be found when the description is read, with error 33.
    for (const char* line :
         {"flash write", "flash read X", "flash erase X", "flash checksum", "flash checksum A B",
          "flash checksum A B C", "flash write A B C D", "flash write A B ?"}) {
        Describe("bad.prg", std::string("job J\n  ") + line + "\n");
        Init();
        EXPECT_EQ(Run("BAD", "J"), API_ERROR) << line;
        EXPECT_EQ(__apiErrorCode(handle_), 33) << line;
        __apiEnd(handle_);
    }
}

TEST_F(ApiSimTest, AChecksumTakesItsRangeFromAJobDataBlock) {
    Describe("prog.prg",
             "job W\n  flash write A\njob C\n  flash checksum CRC\njob E\n  flash erase\n"
             "job S\n  flash write A R STORED\n");
    Init();
    // Unit 2 at unit address 0x800 is byte 0x1000, so the block covers 0x1000 to 0x1003.
    const std::string block = Block(1, 2, 0, "\xFF\xFF", 0x800, "\x10\x20\x30\x40");
    ASSERT_EQ(RunData("PROG", "W", block), API_READY) << ErrorText();
    uint16_t crc = 0;
    // A write that reads its range back: the memory of the units it wrote (unit 2,
    // address 0x801: bytes 0x1002 and 0x1003, over bytes written before), not the
    // never-written bytes at 0x801.
    const std::string over = Block(1, 2, 0, "\xFF\xFF", 0x801, "\x50\x60");
    // The third name of 'flash write' is a checksum of the bytes read back from flash, the second
    // one of the bytes received. They agree only if the data landed at the addresses that are read
    // back.
    ASSERT_EQ(RunData("PROG", "S", over), API_READY) << ErrorText();
    ASSERT_TRUE(__apiResultWord(handle_, &crc, "STORED", 1));
    EXPECT_EQ(crc, Crc16Arc("\x50\x60"));
    ASSERT_TRUE(__apiResultWord(handle_, &crc, "R", 1));
    EXPECT_EQ(crc, Crc16Arc("\x50\x60"));
    // Puts 30 40 back at 0x1002, which the job before had overwritten, so the checks below see the
    // full first block.
    ASSERT_EQ(RunData("PROG", "W", block), API_READY) << ErrorText();
    // The same block names the range 0x1000..0x1003 (unit 2).
    ASSERT_EQ(RunData("PROG", "C", block), API_READY) << ErrorText();
    ASSERT_TRUE(__apiResultWord(handle_, &crc, "CRC", 1));
    EXPECT_EQ(crc, Crc16Arc("\x10\x20\x30\x40"));
    // 4096 is 0x1000: the range given as text must lead to the same bytes as the block.
    ASSERT_EQ(Run("PROG", "C", "4096;4"), API_READY);
    ASSERT_TRUE(__apiResultWord(handle_, &crc, "CRC", 1));
    EXPECT_EQ(crc, Crc16Arc("\x10\x20\x30\x40"));
    ASSERT_EQ(RunData("PROG", "E", block), API_READY) << ErrorText();
    ASSERT_EQ(Run("PROG", "C", "4096;4"), API_READY);
    ASSERT_TRUE(__apiResultWord(handle_, &crc, "CRC", 1));
    EXPECT_EQ(crc, Crc16Arc(std::string(4, '\xFF')));
    // Without its end byte the block is malformed, and the checksum job refuses it just as a write
    // would.
    EXPECT_EQ(RunData("PROG", "C", block.substr(0, block.size() - 1)), API_ERROR);
    EXPECT_EQ(__apiErrorCode(handle_), 34);
}

// FailStarts: an interface that comes up late. The first starts of the process
// are refused with error 43, then the runtime starts; a new value counts again.
TEST_F(ApiSimTest, RefusesTheConfiguredNumberOfStarts) {
    // Appends to the file, whose last section is [Configuration], so the paths set up for the test
    // stay valid.
    std::ofstream(root_ + "/api32.ini", std::ios::app) << "FailStarts=2\n";
    for (int refused = 1; refused <= 2; ++refused) {
        EXPECT_FALSE(__apiInit(&handle_)) << refused;
        EXPECT_EQ(__apiErrorCode(handle_), 43);
        // Reads the error through a handle whose start was refused; code and text must be
        // available there.
        EXPECT_NE(ErrorText().find("not ready"), std::string::npos) << ErrorText();
    }
    ASSERT_TRUE(__apiInitExt(&handle_, "STD:OBD", "", "", ""));
    __apiEnd(handle_);
    ASSERT_TRUE(__apiInit(&handle_)) << "refused only once per process";
    __apiEnd(handle_);
    // Adds a second FailStarts line after the first, and the later one counts. As the value
    // differs from the one used up, one more start is refused.
    std::ofstream(root_ + "/api32.ini", std::ios::app) << "FailStarts=1\n";
    EXPECT_FALSE(__apiInit(&handle_));
    ASSERT_TRUE(__apiInit(&handle_));
    std::string log = ReadAll(log_);
    size_t refusals = 0;
    // Moves on by one character after each find, which is enough because the text cannot overlap
    // itself. Two refusals under the first value and one under the second make three; the
    // successful starts are logged differently.
    for (size_t at = log.find("__apiInit() -> 0 state=1 error=43"); at != std::string::npos;
         at = log.find("__apiInit() -> 0 state=1 error=43", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << log;
}

// The probe export under the runtime's own name is found by name and logged.
TEST_F(ApiSimTest, ProbeExportIsFoundByItsRuntimeName) {
    Init();  // reads this test's configuration, which an earlier test's run may hold
    using Probe = void (*)(int);
    // The name contains '@', which no C++ identifier can, so the function cannot be called
    // directly. The lookup searches the symbols this process has loaded.
    auto probe = reinterpret_cast<Probe>(dlsym(RTLD_DEFAULT, "_enableServer@4"));
    ASSERT_NE(probe, nullptr);
    probe(0);
    // The dash after the arrow stands where other calls log their answer, since this one returns
    // nothing.
    EXPECT_NE(ReadAll(log_).find(" _enableServer@4(0) -> -\n"), std::string::npos) << ReadAll(log_);
}
