/*
 * Runs the file-finding and file-table functions against real directories and compares return
 * values, error codes and the bytes left on disk. The environment variables and the current
 * directory are process-wide, so the fixture sets them up afresh before a test body runs. Tests of
 * das_fopen set a variable and call it straight away, while tests of the table set the variables
 * first and then call rdi_dateien_init, which reads them and empties the table. The later tests
 * add failing reads and a second process that holds the write directory's lock.
 */
#include "coding/base/direkt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "faultinject/readfault.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Gives a test five empty directories: a, b and c to search, w to write to, and cwd as the current
// directory, so a file found or created shows by its place which rule was applied.
class DirektTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"a", "b", "c", "w", "cwd"})
            mkdir((dir_ / d).c_str(), 0755);
        // The fallback for a missing variable or an empty path entry is the current directory, so
        // it has to be a known one. A fatal failure here makes the test framework skip the test
        // body, which would otherwise create files wherever the run was started.
        ASSERT_EQ(chdir((dir_ / "cwd").c_str()), 0);
        // A value set by an earlier test in the same process would still be there; both start
        // unset, which is the state the tests of the fallback rely on.
        unsetenv("COD_READ_PATH");
        unsetenv("COD_WRITE_PATH");
    }
    // Takes over the stream: it is closed here, so the caller must not use or close f afterwards.
    // A read error ends the loop just as the end of the file does.
    std::string ReadAll(FILE* f) {
        std::string out;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
    TempDir dir_;
};

// The same name exists in b, c and cwd with different contents, so the bytes read tell which
// directory answered. In "a;" the empty entry after the semicolon stands for the current
// directory, and in "a;;c" the empty middle entry comes before c, so both give "in cwd".
TEST_F(DirektTest, ReadingSearchesTheReadPathInOrder) {
    WriteFile(dir_ / "b/name.dat", "in b");
    WriteFile(dir_ / "c/name.dat", "in c");
    WriteFile(dir_ / "cwd/name.dat", "in cwd");
    struct Case {
        std::string read_path;  // "-": unset
        const char* found;      // null: nothing opens
    } cases[] = {
        {dir_ / "a" + ";" + dir_ / "b" + ";" + dir_ / "c", "in b"},
        {dir_ / "a", nullptr},
        {dir_ / "a;", "in cwd"},
        {dir_ / "a;;" + dir_ / "c", "in cwd"},
        {"-", "in cwd"},
        {"", "in cwd"},
    };
    for (const Case& c : cases) {
        // The mark "-" keeps an unset variable apart from one set to the empty string; both must
        // lead to the current directory.
        if (c.read_path == "-") {
            unsetenv("COD_READ_PATH");
        } else {
            setenv("COD_READ_PATH", c.read_path.c_str(), 1);
        }
        // Tests two reductions at once: the part up to the backslash is dropped and the rest
        // lower-cased, so name.dat is what is looked for.
        FILE* f = das_fopen("x\\Name.DAT", "r");
        if (!c.found) {
            EXPECT_EQ(f, nullptr) << c.read_path;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.read_path;
        EXPECT_EQ(ReadAll(f), c.found);
    }
}

TEST_F(DirektTest, WritingCreatesInTheWriteDirectoryOrTheCurrentOne) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    FILE* f = das_fopen("C:\\elsewhere\\OUT.DAT", "w");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(ReadFile(dir_ / "w/out.dat"), "new");
    // The mode holds no 'r', so its 'a' decides: the stream appends in the write directory, and
    // "new" becomes "new+" instead of being replaced.
    f = das_fopen("out.dat", "a+");
    fputs("+", f);
    fclose(f);
    EXPECT_EQ(ReadFile(dir_ / "w/out.dat"), "new+");

    // The whole value is one directory, never a list.
    setenv("COD_WRITE_PATH", (dir_ / "a;" + dir_ / "b").c_str(), 1);
    // Directories a and b both exist, so splitting the value at the semicolon would let this open
    // succeed. Taken whole, it names a directory that does not exist.
    EXPECT_EQ(das_fopen("out.dat", "w"), nullptr);

    unsetenv("COD_WRITE_PATH");
    f = das_fopen("out.dat", "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(access((dir_ / "cwd/out.dat").c_str(), F_OK), 0);
}

// The mode "x+" contains none of 'r', 'w' and 'a', so no branch applies. Standard output is
// captured because the exact message, with the mode and a line feed, is part of the contract.
TEST_F(DirektTest, UnknownModeIsRefusedWithAMessage) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(das_fopen("x.dat", "x+"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "undefined File-Attribut in das_fopen: x+\n");
}

TEST_F(DirektTest, OwnDirectorySwitchOpensTheNameWhereItIs) {
    WriteFile(dir_ / "c/own.dat", "own");
    dasSetFopenSwitch(1);
    FILE* f = das_fopen((dir_ / "c/OWN.DAT").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "own");
    // The fixture does not reset this switch, so the test turns it off itself; left on, it would
    // change how das_fopen finds names in later tests.
    dasSetFopenSwitch(0);
    EXPECT_EQ(das_fopen((dir_ / "c/OWN.DAT").c_str(), "r"), nullptr);  // searched in the current directory
}

TEST_F(DirektTest, TableOpensFromTheReadDirectoriesAndKeepsErrorCodes) {
    WriteFile(dir_ / "b/vmerg.dat", std::string(2000, 'v'));
    setenv("COD_READ_PATH", (dir_ / "a;" + dir_ / "b").c_str(), 1);
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    rdi_dateien_init();

    CodDateiFcb* e = rdi_open("VMERG.DAT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rdi_error(), RDI_OK);
    EXPECT_STREQ(e->name, "vmerg.dat");
    EXPECT_EQ(e->size, 2000);
    // The table compares reduced names: "VMERG.DAT" was stored as "vmerg.dat", so this second open
    // meets the entry already in use.
    EXPECT_EQ(rdi_open("vmerg.dat"), nullptr);
    EXPECT_EQ(rdi_error(), RDI_ALREADY_OPEN);
    uint8_t buf[2000];
    // The request for 2000 bytes is cut to 1024, the limit of one transfer, and the next one gets
    // the remaining 2000 - 1024 = 976. Callers have to go by the returned count.
    EXPECT_EQ(rdi_read(e, 2000, buf), 1024);
    EXPECT_EQ(e->position, 1024);
    EXPECT_EQ(rdi_read(e, 2000, buf), 976);
    // The open file lies in b, and the write directory w holds no such name. The answer is still
    // RDI_ALREADY_OPEN and not RDI_NOT_FOUND, so the table is consulted before the disk.
    rdi_dele("vmerg.dat");
    EXPECT_EQ(rdi_error(), RDI_ALREADY_OPEN);
    EXPECT_EQ(rdi_clos(e), 0);

    // Twelve characters are the most an entry takes; this name has 13 and is refused as invalid,
    // which is a different code from a valid name that no directory holds.
    EXPECT_EQ(rdi_open("name13chars.x"), nullptr);
    EXPECT_EQ(rdi_error(), RDI_FATAL);
    EXPECT_EQ(rdi_open("missing.dat"), nullptr);
    EXPECT_EQ(rdi_error(), RDI_NOT_FOUND);
    EXPECT_EQ(rdi_read(e, 10, buf), 0);  // a freed entry
    EXPECT_EQ(rdi_error(), RDI_FATAL);
}

TEST_F(DirektTest, WritesPastTheSizeRaiseIt) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    rdi_dateien_init();
    WriteFile(dir_ / "w/f.dat", std::string(50, 'x'));
    EXPECT_EQ(rdi_crea("f.dat", 0), nullptr);
    EXPECT_EQ(rdi_error(), RDI_EXISTS);
    CodDateiFcb* e = rdi_open("F.DAT");  // "r+b" in the write directory
    ASSERT_NE(e, nullptr);
    // The file has 50 bytes. Seeking to 100 already raises the entry's size to 100, and the 10
    // bytes written there bring it to 110, which the file on disk must match after closing.
    EXPECT_EQ(rdi_seek(e, 100), 100);
    EXPECT_EQ(e->size, 100);
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(rdi_writ(e, 10, data), 10);
    EXPECT_EQ(e->size, 110);
    rdi_clos(e);
    EXPECT_EQ(ReadFile(dir_ / "w/f.dat").size(), 110u);

    CodDateiFcb* n = rdi_crea("new.dat", 0);
    ASSERT_NE(n, nullptr);
    rdi_sbll(n, 4);
    std::memcpy(n->data, "ABCD", 4);
    // Blocks count from 0, so with a block length of 4 block 2 starts at byte 2 * 4 = 8, the
    // position from which rdi_rpos reads it back.
    EXPECT_EQ(rdi_wblk(n, 2), 4);
    EXPECT_EQ(rdi_rpos(n, 8), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n->data), 4), "ABCD");
    rdi_sbll(n, 1024);
    EXPECT_EQ(rdi_rblk(n, 64), 0);  // 64 * 1024 is beyond 16-bit positions
    EXPECT_EQ(rdi_error(), RDI_FATAL);
    // Closes the entry n, which is still open; without this rdi_dele would answer
    // RDI_ALREADY_OPEN.
    rdi_end();
    rdi_dele("new.dat");
    EXPECT_EQ(rdi_error(), RDI_OK);
    rdi_dele("new.dat");
    EXPECT_EQ(rdi_error(), RDI_NOT_FOUND);
}

TEST_F(DirektTest, OwnerOnlyFilesAndRenamesInTheWriteDirectory) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    rdi_dateien_init();
    WriteFile(dir_ / "w/data.dat", "old");
    CodDateiFcb* e = rdi_crea_owner("DATA.TMP");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rdi_writ(e, 3, reinterpret_cast<const uint8_t*>("new")), 3);
    EXPECT_EQ(rdi_rena("data.tmp", "data.dat"), -1);  // still open
    EXPECT_EQ(rdi_error(), RDI_ALREADY_OPEN);
    EXPECT_EQ(rdi_clos(e), 0);
    // Closing does not remove the file, so creating it a second time is refused. A partial file
    // left behind has to be deleted or renamed first.
    EXPECT_EQ(rdi_crea_owner("data.tmp"), nullptr);
    EXPECT_EQ(rdi_error(), RDI_EXISTS);

    EXPECT_EQ(rdi_rena("DATA.TMP", "Data.Dat"), 0);
    EXPECT_EQ(ReadFile(dir_ / "w/data.dat"), "new");
    struct stat st;
    ASSERT_EQ(stat((dir_ / "w/data.dat").c_str(), &st), 0);
    // The mode belongs to the file that was moved: the rename puts the new file with its 0600 in
    // place of the old data.dat and does not copy bytes into the old one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The first rename used up the source. The missing source must be noticed without touching the
    // target, which the read of data.dat below confirms.
    EXPECT_EQ(rdi_rena("data.tmp", "data.dat"), -1);
    EXPECT_EQ(rdi_error(), RDI_NOT_FOUND);
    EXPECT_EQ(ReadFile(dir_ / "w/data.dat"), "new");
    EXPECT_EQ(rdi_rena("data.dat", "name13chars.x"), -1);
    EXPECT_EQ(rdi_error(), RDI_FATAL);
}

// C demands a positioning call between reading and writing on one update stream. The steps switch
// directly, as in reading "012" and then writing "ab" at position 3, so the table functions must
// see to that themselves.
TEST_F(DirektTest, ReadsAndWritesInAnyOrderMoveTheBytesAtTheEntrysPosition) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    rdi_dateien_init();
    WriteFile(dir_ / "w/mix.dat", "0123456789");
    CodDateiFcb* e = rdi_open("mix.dat");
    ASSERT_NE(e, nullptr);
    std::string model = "0123456789";
    // Positions carry over from step to step, so a changed step shifts the ones after it. For
    // example, after the seek to 11 a read of 5 gets the 4 bytes "YZ!?" up to the end at 15, and
    // the "." written there makes the size 16.
    struct Step {
        char op;  // 'r' read, 'w' write, 's' seek
        int position_or_count;
        const char* bytes;  // written, or expected from a read
    } steps[] = {
        {'r', 3, "012"}, {'w', 2, "ab"},   {'r', 2, "56"},  {'r', 10, "789"}, {'r', 1, ""},
        {'w', 3, "XYZ"}, {'s', 1, ""},     {'r', 4, "12ab"}, {'s', 0, ""},     {'r', 14, "012ab56789XYZ"},
        {'s', 13, ""},   {'w', 2, "!?"},   {'s', 11, ""},   {'r', 5, "YZ!?"}, {'w', 1, "."},
        {'s', 0, ""},    {'r', 20, "012ab56789XYZ!?."},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(1, st.op) + " " + std::to_string(st.position_or_count));
        if (st.op == 's') {
            rdi_seek(e, uint16_t(st.position_or_count));
        } else if (st.op == 'w') {
            EXPECT_EQ(rdi_writ(e, uint16_t(st.position_or_count), reinterpret_cast<const uint8_t*>(st.bytes)),
                      st.position_or_count);
        } else {
            uint8_t buf[32] = {};
            uint16_t n = rdi_read(e, uint16_t(st.position_or_count), buf);
            // The string is built from the returned count, so a short read is checked for its
            // length as well as its bytes; the last step asks for 20 and gets 16.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), st.bytes);
        }
    }
    EXPECT_EQ(e->size, 16);
    EXPECT_EQ(rdi_clos(e), 0);
    EXPECT_EQ(ReadFile(dir_ / "w/mix.dat"), "012ab56789XYZ!?.");
}

// The names in the directory, sorted, each followed by a blank.
std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order. Sorting goes by byte value, so upper-case names
    // come first: "VMERG.DAT other.dat vmerg.dat ".
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names)
        out += name + " ";
    return out;
}

// Needs a file system that keeps names differing only in case apart; elsewhere the old copies
// would fall together into one file. Each round ends with other.dat alone in the directory, so the
// next case starts without leftovers.
TEST_F(DirektTest, AResultFileIsReplacedWhateverCaseItsOldCopiesHave) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    rdi_dateien_init();
    struct Case {
        std::vector<std::string> old_names;  // in the write directory before
    } cases[] = {
        {{"vmerg.dat"}},
        {{"VMERG.DAT"}},
        {{"VMERG.DAT", "vmerg.dat"}},
        {{"Vmerg.Dat", "VMERG.DAT", "vMeRg.dAt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_names[0] + " and " + std::to_string(c.old_names.size() - 1) + " more");
        for (const std::string& name : c.old_names)
            WriteFile(dir_ / ("w/" + name), "old " + name);
        // A bystander with another name: it shows in the listings that deleting every spelling of
        // one name leaves other files alone.
        WriteFile(dir_ / "w/other.dat", "keep");

        // Creating beside an old copy in another case is refused and changes nothing.
        EXPECT_EQ(rdi_crea("VMERG.DAT", 0), nullptr);
        EXPECT_EQ(rdi_error(), RDI_EXISTS);
        EXPECT_EQ(ReadFile(dir_ / ("w/" + c.old_names[0])), "old " + c.old_names[0]);

        // Delete, then create: the name means every copy, so the new file is
        // the only one the name finds afterwards.
        rdi_dele("VMERG.DAT");
        EXPECT_EQ(rdi_error(), RDI_OK);
        CodDateiFcb* e = rdi_crea("VMERG.DAT", 0);
        ASSERT_NE(e, nullptr) << rdi_error();
        EXPECT_EQ(rdi_writ(e, 3, reinterpret_cast<const uint8_t*>("new")), 3);
        EXPECT_EQ(rdi_clos(e), 0);
        EXPECT_EQ(Listing(dir_ / "w"), "other.dat vmerg.dat ");
        e = rdi_open("VMERG.DAT");
        ASSERT_NE(e, nullptr);
        uint8_t buf[8] = {};
        EXPECT_EQ(rdi_read(e, sizeof buf, buf), 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "new");

        // While the file is open, no copy of it is deleted.
        WriteFile(dir_ / "w/VMERG.DAT", "upper");
        // The entry was opened as vmerg.dat, yet the refusal covers the upper-case copy too,
        // although no stream is open on that one.
        rdi_dele("Vmerg.dat");
        EXPECT_EQ(rdi_error(), RDI_ALREADY_OPEN);
        EXPECT_EQ(Listing(dir_ / "w"), "VMERG.DAT other.dat vmerg.dat ");
        EXPECT_EQ(rdi_clos(e), 0);
        rdi_dele("vmerg.dat");
        EXPECT_EQ(rdi_error(), RDI_OK);
        EXPECT_EQ(Listing(dir_ / "w"), "other.dat ");
        rdi_dele("vmerg.dat");
        EXPECT_EQ(rdi_error(), RDI_NOT_FOUND);
    }
}

TEST_F(DirektTest, WithoutVariablesFilesLieInTheCurrentDirectory) {
    rdi_dateien_init();
    CodDateiFcb* e = rdi_crea("here.dat", 0);
    ASSERT_NE(e, nullptr);
    rdi_clos(e);
    EXPECT_EQ(access((dir_ / "cwd/here.dat").c_str(), F_OK), 0);
    e = rdi_open("HERE.DAT");
    ASSERT_NE(e, nullptr);
    rdi_clos(e);
}

// Nine directories are listed; eight.dat lies in the last one kept and nine.dat in the first one
// dropped, so the two opens test both sides of the limit.
TEST_F(DirektTest, OnlyEightReadDirectoriesAreKept) {
    std::string read_path;
    for (int i = 1; i <= 9; ++i) {
        std::string d = dir_ / ("r" + std::to_string(i));
        mkdir(d.c_str(), 0755);
        read_path += d + ";";
    }
    WriteFile(dir_ / "r8/eight.dat", "8");
    WriteFile(dir_ / "r9/nine.dat", "9");
    setenv("COD_READ_PATH", read_path.c_str(), 1);
    rdi_dateien_init();
    CodDateiFcb* e = rdi_open("eight.dat");
    ASSERT_NE(e, nullptr);
    rdi_clos(e);
    EXPECT_EQ(rdi_open("nine.dat"), nullptr);
    EXPECT_EQ(rdi_error(), RDI_NOT_FOUND);
}

TEST_F(DirektTest, LargeFilesOpenWithSizeCapped) {
    WriteFile(dir_ / "cwd/big.dat", std::string(70000, 'b'));
    rdi_dateien_init();
    CodDateiFcb* e = rdi_open("big.dat");
    ASSERT_NE(e, nullptr);
    // A file of 70000 bytes opens although the error code is not RDI_OK. Callers must judge
    // success by the returned entry, not by rdi_error alone.
    EXPECT_EQ(rdi_error(), RDI_NO_SPACE);
    EXPECT_EQ(e->size, 0xFFFF);
    rdi_end();
}

TEST_F(DirektTest, ReadZeileReadsLinesUpToItsMaximum) {
    setenv("COD_WRITE_PATH", (dir_ / "w/").c_str(), 1);
    rdi_dateien_init();
    // In the third case "cd" is missing because an empty line also returns 0 and the loop stops
    // there. In the fourth, "abc" fills the maximum of 3, "d" is read and dropped, and "ef"
    // follows as the next line. The octal escape \377 ends after three digits, whereas a
    // hexadecimal one would take in the "cd" behind it.
    struct Case {
        std::string bytes;
        int max;
        std::vector<std::string> lines;  // what successive calls give until the first 0
    } cases[] = {
        {"ab\r\ncd\n", 10, {"ab", "cd"}},
        {"ab\ncd", 10, {"ab"}},          // a last line without a line feed is not read
        {"ab\n\ncd\n", 10, {"ab"}},      // an empty line reads as the end
        {"abcdef\n", 3, {"abc", "ef"}},  // the byte after the maximum is dropped
        {"ab\377cd\n", 10, {}},          // the byte FF ends the file
        {"a\r\r\rb\n", 10, {"ab"}},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "w/lines.txt", c.bytes);
        CodDateiFcb* e = rdi_open("LINES.TXT");
        ASSERT_NE(e, nullptr);
        std::vector<std::string> got;
        std::string line;
        while (readZeile(e, &line, c.max) > 0)
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.bytes;
        EXPECT_EQ(line, "");

        // The same lines from the whole file read in blocks.
        rdi_seek(e, 0);
        // readDateiText starts at the entry's position, which the line reader has moved, so the
        // entry goes back to 0 first.
        std::string text;
        ASSERT_TRUE(readDateiText(e, &text));
        // The whole text comes unchanged, with carriage returns and the byte FF still in it; those
        // rules are applied afterwards by readZeileAusText.
        EXPECT_EQ(text, c.bytes);
        got.clear();
        size_t pos = 0;
        while (readZeileAusText(text, &pos, &line, c.max) > 0)
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.bytes;
        EXPECT_EQ(line, "");
        // The next case rewrites and opens the same name, which the table would refuse while this
        // entry is in use.
        rdi_clos(e);
    }
    // A file longer than one block comes whole.
    WriteFile(dir_ / "w/long.txt", std::string(3000, 'x'));
    CodDateiFcb* e = rdi_open("long.txt");
    ASSERT_NE(e, nullptr);
    std::string text;
    // One transfer moves at most 1024 bytes, so 3000 bytes need at least three: 1024, 1024 and
    // 952.
    ASSERT_TRUE(readDateiText(e, &text));
    EXPECT_EQ(text.size(), 3000u);
    rdi_clos(e);
}

// The lambdas that run the functions return small codes: in the first three groups 0 means an
// acceptable outcome and other values tell the wrong ones apart. The files are written anew by the
// lambda before them, since a run may change or remove them.
TEST_F(DirektTest, AFailedLookupOrReadIsAnErrorNeverAbsence) {
    const std::string a = dir_ / "a", b = dir_ / "b", w = dir_ / "w";
    const std::string counter = dir_ / "faults";
    setenv("COD_READ_PATH", (a + ";" + b).c_str(), 1);
    setenv("COD_WRITE_PATH", w.c_str(), 1);

    // A read directory that cannot be searched ends the search: the next one's
    // copy would be a guess.
    readfault::EachReadFailed(
        counter,
        [&] {
            WriteFile(a + "/name.dat", "in a");
            WriteFile(b + "/name.dat", "in b");
        },
        [&] {
            FILE* f = das_fopen("Name.DAT", "r");
            // A null stream is right only with an errno other than ENOENT: the file exists, so
            // reporting it as absent would be wrong.
            if (!f) return errno != 0 && errno != ENOENT ? 0 : 1;
            char buf[16];
            const size_t n = fread(buf, 1, sizeof buf, f);
            const bool failed = ferror(f) != 0;  // a failed read is the reader's to see
            fclose(f);
            // The two copies differ in content, so reading "in b" gives 2: the search went on past
            // directory a after a failure there.
            return failed || std::string(buf, n) == "in a" ? 0 : 2;
        },
        readfault::Answers0);

    // rdi_open finds the file with its size, or fails with RDI_FATAL.
    readfault::EachReadFailed(
        counter,
        [&] {
            std::filesystem::remove(a + "/name.dat");
            WriteFile(b + "/vmerg.dat", std::string(2000, 'v'));
        },
        [&] {
            rdi_dateien_init();
            CodDateiFcb* e = rdi_open("VMERG.DAT");
            if (!e) return rdi_error() == RDI_FATAL ? 0 : 1;
            return e->size == 2000 ? 0 : 2;
        },
        readfault::Answers0);

    // rdi_crea never replaces a file it could not see, and rdi_dele never
    // answers RDI_OK while a copy it could not see is left.
    readfault::EachReadFailed(
        counter, [&] { WriteFile(w + "/res.dat", "old"); },
        [&] {
            rdi_dateien_init();
            // The old file is there in every run, so a refusal is the right answer with or without
            // a failed read; RDI_EXISTS and RDI_FATAL both pass.
            return rdi_crea("RES.DAT", 0) == nullptr && rdi_error() != RDI_OK ? 0 : 1;
        },
        [&](const std::string& at, int code) {
            EXPECT_EQ(code, 0) << at;
            EXPECT_EQ(ReadFile(w + "/res.dat"), "old") << at;
        });
    readfault::EachReadFailed(
        counter,
        [&] {
            WriteFile(w + "/res.dat", "old");
            WriteFile(w + "/RES.DAT", "OLD");
        },
        [&] {
            rdi_dateien_init();
            rdi_dele("res.dat");
            return int(rdi_error());
        },
        [&](const std::string& at, int code) {
            // With RDI_FATAL a copy may remain, as the caller has been told. Any other outcome
            // must be RDI_OK with both spellings gone; RDI_NOT_FOUND fails the check.
            if (code == RDI_FATAL) return;
            EXPECT_EQ(code, RDI_OK) << at;
            EXPECT_FALSE(std::filesystem::exists(w + "/res.dat") || std::filesystem::exists(w + "/RES.DAT")) << at;
        });
}

// The write directory's lock: while another process holds it a second
// holder waits, and takes it once the first has gone; without a directory
// (or with one that cannot be opened) it is not held.
TEST_F(DirektTest, TheWriteDirectoryLockWaitsForAnotherHolder) {
    setenv("COD_WRITE_PATH", (dir_ / "w").c_str(), 1);
    // Two pipes set the order between the processes: the child reports on ready once its lock
    // attempt is over, then waits on go until the parent lets it end.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const DasWriteLock lock;
        char byte = lock.held() ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
        // Ends the child at once, without running the lock's destructor or returning into the test
        // framework, where it would carry on with the tests a second time.
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has its lock; without this the probe below could run first and find
    // the directory free.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    platform::FileLock probe;
    EXPECT_EQ(platform::FileLockTryFolder(dir_ / "w", &probe), platform::FileLockResult::kBusy);
    bool held = false;
    // The thread may reach the lock before or after the holder ends; in both cases it must end up
    // holding it. The temporary lock is released as soon as held() has been read.
    std::thread second([&] { held = DasWriteLock().held(); });
    ASSERT_EQ(write(go[1], &byte, 1), 1);  // the holder ends
    int status = 0;
    waitpid(holder, &status, 0);
    // The variable held is written by the thread without a lock, so it may be read only after the
    // join.
    second.join();
    EXPECT_TRUE(held);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
    setenv("COD_WRITE_PATH", (dir_ / "missing").c_str(), 1);
    EXPECT_FALSE(DasWriteLock().held());
    // Trying to lock a missing directory must not create it as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
