// Tests of the configuration lists: the settings-file reader and the typed
// getters, setters, copy, merge and apply.
#include "api/zanbconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "api/zanbtrace.h"
#include "faultinject/readfault.h"
#include "common/test_util.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The walk starts at list.next because the head carries no setting of its own. Both texts of an
// entry must be non-NULL, since a std::string is built from each; the library's own append and
// TestList see to that.
Entries ToPairs(const ConfigList& list) {
    Entries out;
    for (const ConfigList* e = list.next; e; e = e->next)
        out.emplace_back(e->Identifier, e->Value);
    return out;
}

// A list head the test owns, built from pairs as a caller would build it (C
// heap, duplicates kept); its entries are freed with the head.
struct TestList : ConfigList {
    // The zeroed head matters: the assignment below first empties the list by following next,
    // which must be NULL or a real entry by then.
    TestList() : ConfigList{} {}
    explicit TestList(const Entries& entries) : ConfigList{} { *this = entries; }
    // A copied head would share its entries with the first one, and both destructors would free
    // them.
    TestList(const TestList&) = delete;
    ~TestList() { zanbFreeConfiguration(this); }
    // Replaces the whole content. After the free, next is NULL, so tail starts at the head's own
    // link and then moves to the next of the entry just added; calloc's zeros end the chain. Empty
    // pairs leave an empty list.
    TestList& operator=(const Entries& entries) {
        zanbFreeConfiguration(this);
        ConfigList** tail = &next;
        for (const auto& [id, value] : entries) {
            auto* e = static_cast<ConfigList*>(std::calloc(1, sizeof(ConfigList)));
            // strdup allocates with malloc, as the library does, so zanbFreeConfiguration can
            // release these texts with free.
            e->Identifier = strdup(id.c_str());
            e->Value = strdup(value.c_str());
            *tail = e;
            tail = &e->next;
        }
        return *this;
    }
};

TEST(ZanbConfigRead, FileWithCommentsBlanksAndOddLines) {
    // The stale entry must vanish: a read replaces the list's content and does not add to it.
    TestList list(Entries{{"stale", "entry"}});
    ASSERT_EQ(0, zanbReadConfiguration(&list, TREL_TESTDATA "/zanb.ini"));
    // A line is split at its first '=', hence the value "b=c". A line with nothing before the '='
    // is still stored, under an empty identifier, and quotes stay part of the value.
    EXPECT_EQ((Entries{{"TraceFilename", "my trace.trc"},
                       {"WddxTraceFilename", "wddx.trc"},
                       {"A", "b=c"},
                       {"", "orphan"},
                       {"Empty", ""},
                       {"UseFlashLib", "\"FALSE\""},
                       {"A", "2"}}),
              ToPairs(list));
    // The first of repeated identifiers wins; an empty identifier is never found.
    std::string value;
    EXPECT_EQ(0, zanbGetStringConfiguration(&list, "A", &value, "none"));
    EXPECT_EQ("b=c", value);
    // An entry that is present but empty answers its empty text; the default is only for an
    // identifier that is not found.
    EXPECT_EQ(0, zanbGetStringConfiguration(&list, "Empty", &value, "none"));
    EXPECT_EQ("", value);
    // Lookup is case-sensitive, so this misses "TraceFilename" and still returns 0 with the
    // default.
    EXPECT_EQ(0, zanbGetStringConfiguration(&list, "tracefilename", &value, "none"));
    EXPECT_EQ("none", value);
}

TEST(ZanbConfigRead, Failures) {
    testutil::TempDir dir;
    TestList list(Entries{{"stale", "entry"}});
    EXPECT_EQ(ZANB_ERR_CONFIG_OPEN, zanbReadConfiguration(&list, (dir / "missing.ini").c_str()));
    EXPECT_EQ(nullptr, list.next);

    // Refilled before each case, as the failed read before has emptied the list and the NULL check
    // would otherwise prove nothing.
    list = Entries({{"stale", "entry"}});
    EXPECT_EQ(ZANB_ERR_CONFIG_OPEN, zanbReadConfiguration(&list, dir.path().c_str()));
    EXPECT_EQ(nullptr, list.next);

    list = Entries({{"stale", "entry"}});
    EXPECT_EQ(ZANB_ERR_CONFIG_NO_NAME, zanbReadConfiguration(&list, ""));
    EXPECT_EQ(nullptr, list.next);

    // The list is checked before the file name, so no default file is looked for here.
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbReadConfiguration(nullptr, nullptr));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbInitConfiguration(nullptr));
}

// A settings file whose read fails is refused with an empty list, never read
// as a shorter file: every read, open and lookup of the read failed in turn.
TEST(ZanbConfigRead, AFileWhoseReadFailsLeavesNoHalfList) {
    testutil::TempDir dir;
    readfault::EachReadFailed(
        dir / "faults", [] {},
        [] {
            TestList list;
            const int rc = zanbReadConfiguration(&list, TREL_TESTDATA "/zanb.ini");
            // Two outcomes pass: refusal with the open code and an empty list, or success with all
            // seven entries of the test file. A shorter list returned with 0 yields 2.
            if (rc != 0) return rc == ZANB_ERR_CONFIG_OPEN && !list.next ? 0 : 1;
            return ToPairs(list).size() == 7 ? 0 : 2;
        },
        readfault::Answers0);
}

TEST(ZanbConfigRead, DefaultNameAndEmptyFile) {
    testutil::TempDir dir;
    // The default name "zanb.ini" is relative, so it is found through the working directory.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // Only the line feed ends a piece; the carriage return left in it is trimmed as a blank, which
    // makes the second line empty.
    testutil::WriteFile(dir / "zanb.ini", "; only a comment\r\n\r\n");
    TestList list(Entries{{"stale", "entry"}});
    EXPECT_EQ(0, zanbReadConfiguration(&list, nullptr));
    EXPECT_EQ(nullptr, list.next);
    testutil::WriteFile(dir / "zanb.ini", "K = v");  // no line end at the end of the file
    EXPECT_EQ(0, zanbReadConfiguration(&list, nullptr));
    EXPECT_EQ((Entries{{"K", "v"}}), ToPairs(list));
}

TEST(ZanbConfigRead, LongLineIsReadInPiecesOf299) {
    testutil::TempDir dir;
    // "K1=" and 296 letters fill one piece exactly. The reader stops there without consuming more,
    // so the next piece starts at "K2=" and is parsed as a setting of its own, though no line feed
    // lies between them.
    std::string first = "K1=" + std::string(296, 'a');  // 299 characters
    std::string second = "K2=" + std::string(48, 'b');  // the other 51
    testutil::WriteFile(dir / "long.ini", first + second + "\n");
    TestList list;
    ASSERT_EQ(0, zanbReadConfiguration(&list, (dir / "long.ini").c_str()));
    EXPECT_EQ((Entries{{"K1", std::string(296, 'a')}, {"K2", std::string(48, 'b')}}), ToPairs(list));
}

TEST(ZanbConfigGet, IntValues) {
    // Base 0 reads "0x1F" as 31 and "010" as octal 8; "12abc" stops at the 'a' and gives 12.
    // "99999999999" exceeds INT_MAX and is refused instead of wrapped.
    struct Case {
        const char* text;
        int rc;
        int value;
    } cases[] = {
        {"0x1F", 0, 31},    {"010", 0, 8},   {"12abc", 0, 12},           {"  -7", 0, -7},
        {"abc", 10652, 99}, {"", 10652, 99}, {"99999999999", 10652, 99}, {"-2147483648", 0, INT_MIN}};
    for (const Case& c : cases) {
        TestList list(Entries{{"N", c.text}});
        // Starts different from the default 99, so the failing cases show that the default is
        // stored before the conversion.
        int value = 0;
        EXPECT_EQ(c.rc, zanbGetIntConfiguration(&list, "N", &value, 99)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    TestList list;
    int value = 0;
    // A missing identifier is no error, unlike a value that cannot be converted.
    EXPECT_EQ(0, zanbGetIntConfiguration(&list, "N", &value, 5));
    EXPECT_EQ(5, value);
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetIntConfiguration(&list, "", &value, 5));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetIntConfiguration(&list, "N", nullptr, 5));
}

TEST(ZanbConfigGet, BoolValues) {
    struct Case {
        const char* text;
        int rc;
        int value;
    } cases[] = {{"yes", 0, 1},  {"Ja", 0, 1}, {"j", 0, 1},      {"1", 0, 1},      {"WAHR", 0, 1},
                 {"nein", 0, 0}, {"0", 0, 0},  {"falsch", 0, 0}, {"on", 10652, 7}, {"", 10652, 7}};
    for (const Case& c : cases) {
        TestList list(Entries{{"B", c.text}});
        // Neither -1 nor the default 7 is a flag value, so a default passed through unchanged can
        // be told from a converted 0 or 1.
        int value = -1;
        EXPECT_EQ(c.rc, zanbGetBoolConfiguration(&list, "B", &value, 7)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
}

TEST(ZanbConfigGet, StringChecks) {
    TestList list(Entries{{"S", "v"}});
    std::string value;
    // Refused although "S" exists: the arguments are checked before the lookup.
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfiguration(&list, "S", &value, ""));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfiguration(nullptr, "S", &value, "d"));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfiguration(&list, nullptr, &value, "d"));
    EXPECT_EQ(0, zanbGetStringConfigurationNoTrace(&list, "X", &value, ""));
    EXPECT_EQ("", value);
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfigurationNoTrace(&list, "", &value, "d"));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfigurationNoTrace(&list, "S", &value, nullptr));
}

TEST(ZanbConfigSet, ReplacesInPlaceOrAppends) {
    TestList list(Entries{{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(0, zanbSetStringConfiguration(&list, "A", "new"));
    EXPECT_EQ(0, zanbSetIntConfiguration(&list, "I", INT_MIN));
    // Any non-zero flag is stored as "1"; the next call then replaces it in place, leaving a
    // single "F".
    EXPECT_EQ(0, zanbSetBoolConfiguration(&list, "F", 42));
    EXPECT_EQ(0, zanbSetBoolConfiguration(&list, "F", 0));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbSetStringConfiguration(&list, "B", ""));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbSetStringConfiguration(&list, "", "x"));
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbSetIntConfiguration(nullptr, "I", 1));
    EXPECT_EQ((Entries{{"A", "new"}, {"B", "2"}, {"I", "-2147483648"}, {"F", "0"}}), ToPairs(list));
}

TEST(ZanbConfigCopyMergeApply, CopyKeepsDuplicatesAndOrder) {
    TestList source(Entries{{"A", "1"}, {"A", "2"}});
    TestList target(Entries{{"old", "x"}});
    // Copying appends each entry; going through the setter would fold both "A" entries into one
    // holding "2".
    EXPECT_EQ(0, zanbCopyConfiguration(&source, &target));
    EXPECT_EQ(ToPairs(source), ToPairs(target));
    int value = 0;
    EXPECT_EQ(0, zanbGetIntConfiguration(&target, "A", &value, 0));
    EXPECT_EQ(1, value);
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbCopyConfiguration(nullptr, &target));
    // A list copied onto itself keeps its entries.
    EXPECT_EQ(0, zanbCopyConfiguration(&target, &target));
    // The copy returns early when both lists are the same, since emptying the target first would
    // also empty the source.
    EXPECT_EQ(ToPairs(source), ToPairs(target));
}

TEST(ZanbConfigCopyMergeApply, MergeStopsAtFirstRefusedEntry) {
    TestList from(Entries{{"A", "9"}, {"N", "1"}, {"E", ""}, {"Z", "z"}});
    TestList into(Entries{{"A", "1"}, {"B", "2"}});
    // "A" is replaced and "N" appended, then the string setter refuses the empty value of "E", so
    // "Z" is not reached. What was merged before stays.
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbMergeConfiguration(&from, &into));
    EXPECT_EQ((Entries{{"A", "9"}, {"B", "2"}, {"N", "1"}}), ToPairs(into));
    EXPECT_EQ(0, zanbMergeConfiguration(&into, &into));
    EXPECT_EQ((Entries{{"A", "9"}, {"B", "2"}, {"N", "1"}}), ToPairs(into));
}

TEST(ZanbConfigCopyMergeApply, ApplyVisitsInOrderAndStopsAtFailure) {
    // Captures nothing, so it converts to the plain function pointer of ZanbConfigOperation; the
    // result list travels through op_args instead.
    auto record = [](const char* id, const char* value, void* args) -> int {
        auto* seen = static_cast<Entries*>(args);
        seen->emplace_back(id, value);
        return std::string(id) == "stop" ? 77 : 0;
    };
    Entries seen;
    TestList empty;
    EXPECT_EQ(0, zanbApplyConfiguration(&empty, record, &seen));
    EXPECT_TRUE(seen.empty());
    TestList list(Entries{{"a", "1"}, {"stop", "2"}, {"c", "3"}});
    // The operation's own code comes back unchanged. "stop" is recorded before it returns 77, so
    // it is in the result while "c" is not.
    EXPECT_EQ(77, zanbApplyConfiguration(&list, record, &seen));
    EXPECT_EQ((Entries{{"a", "1"}, {"stop", "2"}}), seen);
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbApplyConfiguration(&list, nullptr, &seen));
}

TEST(ZanbConfigTrace, RefusedArgumentIsTracedWithLeaveLine) {
    testutil::TempDir dir;
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    ASSERT_EQ(0, zanbInitTrace("cfg.trc", 7));
    TestList list;
    std::string value;
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbGetStringConfiguration(&list, "", &value, "d"));
    zanbEndTrace();
    std::string text = testutil::ReadFile(dir / "cfg.trc");
    EXPECT_NE(std::string::npos,
              text.find("\n\tEnterring ZAN-B function 'zanbGetStringConfiguration()' with these "
                        "settings :"));
    EXPECT_NE(std::string::npos, text.find("\n\t\tIdentifier = \"\""));
    // The match ends at "Line=" so that moving code within zanbconfig.cpp does not break the test.
    EXPECT_NE(std::string::npos,
              text.find("<VALIDATE> : zanbGetStringConfiguration(), zanbconfig.cpp, Line="));
    EXPECT_NE(std::string::npos, text.find("\n\tError '10002' occured !\n\t\t=> 'Identifier' is empty."));
    EXPECT_NE(std::string::npos,
              text.find("\n\tLeaving ZAN-B function zanbGetStringConfiguration() with return code '10002'"));
}

}  // namespace
