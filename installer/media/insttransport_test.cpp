// Tests of the transport coding: the compact form's cases as one table,
// Intel-HEX round trips, cut and over-long input falling back to a copy and
// failed reads and writes never doing so,
// bzip2 against the bzip2 program, and a large skd2 file in bounded memory.
#include "installer/media/insttransport.h"

#include <sys/resource.h>

#include <filesystem>

#include "faultinject/faultsweep.h"
#include "installer/inst_test_util.h"

namespace {

// Both file names are reused by every Decode call within a test, so an earlier out.hex may still
// exist when the next decoding starts. Consecutive calls here expect different texts, which makes
// a target that was not replaced show up as a mismatch.
class TransportTest : public InstTestDir {
  protected:
    std::string Decode(const std::string& compact, int type, int* rc) {
        Write(Path("in.skd"), compact);
        *rc = WDecodeTransportFile(Path("in.skd").c_str(), type, Path("out.hex").c_str());
        return Read(Path("out.hex"));
    }
};

TEST_F(TransportTest, CompactFormCases) {
    // Lengths are given explicitly because the bytes include NULs, at which a plain literal
    // conversion would stop. Count 02, type 00, address bytes 10 00 (low first, so 0x0010), data
    // AA BB and checksum 11 become :02001000AABB11. The checksum 11 is not the arithmetic one, so
    // the cases also show that it is carried over and not recomputed.
    const std::string d2 = std::string("\x02\x00\x10\x00\xAA\xBB\x11", 7);
    // In the consecutive case the second record has no address bytes: 0x0010 plus 2 data bytes
    // gives 0012. In the five-digit case 0xFFFF plus 2 gives 10001, written out without wrapping
    // to 0001. A literal is split after an escape such as \x01 when a letter like a follows, since
    // the escape would otherwise take it as another hex digit.
    const struct {
        const char* name;
        std::string compact;
        int rc;
        // The whole expected target. For rc -1 it equals the input, mode byte included, because
        // the fallback copies the source as it is.
        std::string text;
    } cases[] = {
        {"first byte 0x3A: no mode byte, LF", ":text\n" + d2, 1, ":text\n:02001000AABB11\n"},
        {"CR LF mode",
         "\x01"
         "abc\n" +
             d2,
         1, "abc\r\n:02001000AABB11\r\n"},
        {"consecutive data records", std::string("\x00", 1) + d2 + std::string("\x01\x00\xCC\x22", 4), 1,
         ":02001000AABB11\n:01001200CC22\n"},
        {"type 4 between: the next carries its address",
         std::string("\x00", 1) + d2 + std::string("\x02\x04\x00\x01\xF9", 5) +
             std::string("\x01\x00\x34\x12\xCC\x22", 6),
         1, ":02001000AABB11\n:020000040001F9\n:01123400CC22\n"},
        {"address over FFFF in five digits",
         std::string("\x00\x02\x00\xFF\xFF\xAA\xBB\x11\x01\x00\xCC\x22", 12), 1,
         ":02FFFF00AABB11\n:0110001"
         "00CC22\n"},
        {"type 6 copied with -1", std::string("\x00\x01\x06\x00\x00", 5), -1,
         std::string("\x00\x01\x06\x00\x00", 5)},
        {"ends inside a record", std::string("\x00\x02\x00\x10\x00\xAA", 6), -1,
         std::string("\x00\x02\x00\x10\x00\xAA", 6)},
        {"ends inside a text line",
         std::string("\x00"
                     "abc",
                     4),
         -1,
         std::string("\x00"
                     "abc",
                     4)},
        {"empty file", "", 1, ""},
    };
    for (const auto& c : cases) {
        int rc = 0;
        // Decode sets rc while this line is evaluated, so the check of rc has to come after it.
        EXPECT_EQ(Decode(c.compact, kTransportSkd, &rc), c.text) << c.name;
        EXPECT_EQ(rc, c.rc) << c.name;
    }
}

TEST_F(TransportTest, TextLineOverTheWindowFallsBackToACopy) {
    // The line of 20000 bytes is twice the 10000-byte window, so its LF cannot be found within
    // one.
    const std::string compact = std::string(1, '\0') + std::string(20000, 'x') + "\n";
    int rc = 0;
    EXPECT_EQ(Decode(compact, kTransportSkd, &rc), compact);
    EXPECT_EQ(rc, -1);
    // A long input of short lines crosses many windows.
    std::string many(1, '\x00'), text;
    // The 5000 lines add up to 48890 bytes, nearly five windows, so many of them have to be
    // carried over a window's edge intact.
    for (int i = 0; i < 5000; ++i) {
        many += "line " + std::to_string(i) + "\n";
        text += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(Decode(many, kTransportSkd, &rc), text);
    EXPECT_EQ(rc, 1);
}

TEST_F(TransportTest, IntelHexRoundTrips) {
    std::string hex = "; header comment\n:020000040800F2\n";
    // 384 records, each starting 0x20 after the one before, so only the first needs its address
    // stored. 32 data bytes is also the largest count the form can hold, as a higher first byte
    // would start a text line.
    for (unsigned a = 0; a < 0x3000; a += 0x20) {
        char head[16];
        std::snprintf(head, sizeof head, ":20%04X00", a);
        std::string line = head;
        for (int i = 0; i < 32; ++i) {
            char two[3];
            // The mask keeps the value to two digits, and the digits are upper case because the
            // compact form cannot restore lower-case ones.
            std::snprintf(two, sizeof two, "%02X", (a + i * 7) & 0xff);
            line += two;
        }
        hex += line + "5A\n";
    }
    hex += ":0400000508000131BD\n:00000001FF\n";
    for (bool crlf : {false, true}) {
        std::string text = hex;
        // Each insertion moves the LF to p + 1, so the step of 2 passes both characters; a step of
        // 1 would find the same LF again without end.
        if (crlf)
            for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2)
                text.insert(p, "\r");
        Write(Path("a.hex"), text);
        EXPECT_EQ(WEncodeTransportFile(Path("a.hex").c_str(), kTransportSkd, Path("a.skd").c_str()), 1);
        // A following data record shrinks from 76 characters with its LF to 35 bytes (count, type,
        // 32 data bytes, checksum), which is just under half.
        EXPECT_LT(Read(Path("a.skd")).size(), text.size() / 2);
        EXPECT_EQ(WDecodeTransportFile(Path("a.skd").c_str(), kTransportSkd, Path("b.hex").c_str()), 1);
        EXPECT_EQ(Read(Path("b.hex")), text) << crlf;
    }
}

TEST_F(TransportTest, TextTheCompactFormCannotHoldIsCopied) {
    // In the second text the next address would have to be 0x0010 + 2 = 0x0012, but the record
    // says 0013.
    for (const char* text : {":02001000aabb11\n", ":02001000AABB11\n:01001300CC22\n", "\n", ":0100\n",
                             ":02001000AABB11", "a\r\nb\n", "a\nb\r\n"}) {
        Write(Path("a.hex"), text);
        EXPECT_EQ(WEncodeTransportFile(Path("a.hex").c_str(), kTransportSkd, Path("a.skd").c_str()), -1)
            << text;
        EXPECT_EQ(Read(Path("a.skd")), text);
    }
}

TEST_F(TransportTest, Bzip2LikeTheProgram) {
    std::string data;
    // Each line has at least 9 bytes, so the data exceeds 270000 bytes, well over the 99999 up to
    // which an skd2 file is merely copied.
    for (int i = 0; i < 30000; ++i)
        data += "record " + std::to_string(i * 7919 % 10007) + "\n";
    Write(Path("d.bin"), data);
    EXPECT_EQ(WEncodeTransportFile(Path("d.bin").c_str(), kTransportSkd2, Path("d.skd2").c_str()), 2);
    // The shell returns the status of cmp, the last command of the pipe, so 0 means that the
    // independent decoder gave the same bytes.
    ASSERT_EQ(std::system(("bzip2 -dc '" + Path("d.skd2") + "' | cmp -s - '" + Path("d.bin") + "'").c_str()),
              0);
    EXPECT_EQ(WDecodeTransportFile(Path("d.skd2").c_str(), kTransportSkd2, Path("e.bin").c_str()), 2);
    EXPECT_EQ(Read(Path("e.bin")), data);
    // Two streams one after the other decode as bzip2 -d does.
    Write(Path("two.bz2"), Read(Path("d.skd2")) + Read(Path("d.skd2")));
    EXPECT_EQ(WBzip2DecompressFile(Path("two.bz2").c_str(), Path("two.bin").c_str()), 0);
    EXPECT_EQ(Read(Path("two.bin")), data + data);
    // A small file is copied; decoding it as bzip2 fails and copies it.
    Write(Path("s.bin"), "small");
    EXPECT_EQ(WEncodeTransportFile(Path("s.bin").c_str(), kTransportSkd2, Path("s.skd2").c_str()), 0);
    EXPECT_EQ(WDecodeTransportFile(Path("s.skd2").c_str(), kTransportSkd2, Path("t.bin").c_str()), -1);
    EXPECT_EQ(Read(Path("t.bin")), "small");
    // A cut stream fails without leaving a target.
    Write(Path("cut.bz2"), Read(Path("d.skd2")).substr(0, 5000));
    EXPECT_EQ(WBzip2DecompressFile(Path("cut.bz2").c_str(), Path("cut.bin").c_str()), -8);
    EXPECT_FALSE(std::filesystem::exists(Path("cut.bin")));
    // These codes are those of the bzip2 function itself; -1 and -2 mean something else when
    // WDecodeTransportFile returns them, as in the checks below.
    EXPECT_EQ(WBzip2DecompressFile(Path("none").c_str(), Path("x").c_str()), -1);
    Write(Path("empty"), "");
    EXPECT_EQ(WBzip2DecompressFile(Path("empty").c_str(), Path("x").c_str()), -2);
    EXPECT_EQ(WDecodeTransportFile(nullptr, 1, "x"), -9);
    EXPECT_EQ(WDecodeTransportFile("a", 3, "x"), -9);
    EXPECT_EQ(WDecodeTransportFile(Path("none").c_str(), 0, Path("x").c_str()), -2);
}

TEST_F(TransportTest, LargeSkd2DecodesInBoundedMemory) {
    const uint64_t size = 200ull << 20;
    ASSERT_EQ(
        std::system(("head -c " + std::to_string(size) + " /dev/zero | bzip2 -9 > '" + Path("big.skd2") + "'")
                        .c_str()),
        0);
    rusage before{}, after{};
    // ru_maxrss is a peak that never falls, so the two readings enclose just the decoding, and
    // their difference is how far it raised the peak.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(WDecodeTransportFile(Path("big.skd2").c_str(), kTransportSkd2, Path("big.bin").c_str()), 2);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(std::filesystem::file_size(Path("big.bin")), size);
    ASSERT_EQ(
        std::system(("bzip2 -dc '" + Path("big.skd2") + "' | cmp -s - '" + Path("big.bin") + "'").c_str()),
        0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KB
}

// A source whose read fails, or a target that cannot be written, is no
// source of another form: each read, open, lookup and write of the decoding
// failed in turn gives the decoded file or -2 with no target, never the
// undecoded file copied into place.
TEST_F(TransportTest, AFailedReadOrWriteNeverCopiesTheSourceUndecoded) {
    std::string hex;
    for (unsigned a = 0; a < 0x4000; a += 0x20) {
        char head[16];
        std::snprintf(head, sizeof head, ":20%04X00", a);
        // 512 records compact to 17923 bytes, more than one window, so the sweep also covers input
        // beyond the first window.
        hex += head + std::string(64, 'A') + "5A\n";
    }
    Write(Path("a.hex"), hex);
    ASSERT_EQ(WEncodeTransportFile(Path("a.hex").c_str(), kTransportSkd, Path("a.skd").c_str()), 1);
    std::string data;
    for (int i = 0; i < 30000; ++i)
        data += "record " + std::to_string(i * 7919 % 10007) + "\n";
    Write(Path("d.bin"), data);
    ASSERT_EQ(WEncodeTransportFile(Path("d.bin").c_str(), kTransportSkd2, Path("d.skd2").c_str()), 2);
    const struct {
        const char* source;
        int type, decoded;
        std::string text;
    } cases[] = {{"a.skd", kTransportSkd, 1, hex}, {"d.skd2", kTransportSkd2, 2, data}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string target = Path("out");
        // The decoding in the child (its code, moved above 0), the target
        // judged here, where no fault is armed.
        auto decode = [&](const std::vector<std::string>& env) {
            // Without this, a target left by the preceding run could pass for the result of a
            // refused one.
            std::filesystem::remove(target);
            const std::string source = Path(c.source);
            // Results run from -9 to 2, so adding 10 gives 1 to 12, which fits a process exit
            // code; -2 travels as 8 and is turned back below.
            auto call = [&] { return WDecodeTransportFile(source.c_str(), c.type, target.c_str()) + 10; };
            const int rc = faultsweep::RunForked(env, call) - 10;
            if (rc == -2)
                return std::filesystem::exists(target) ? "-2 with a target" : std::string("refused");
            if (rc == c.decoded && Read(target) == c.text) return std::string("decoded");
            return std::to_string(rc) + " with " + std::to_string(Read(target).size()) + " bytes";
        };
        faultsweep::Injector injector(Path("faults"));
        ASSERT_EQ(decode(injector.Env()), "decoded");
        // Taken from the fault-free run before any Reset, these counts set how many times each
        // kind of call is failed below.
        const FaultShared counts = injector.Read();
        for (int kind : {kFaultRead, kFaultOpenRead, kFaultStat, kFaultOpen, kFaultWrite, kFaultRename}) {
            for (uint64_t n = 1; n <= counts.count[kind]; ++n) {
                const std::string at = std::string(faultsweep::KindName(kind)) + ":" + std::to_string(n);
                injector.Reset();
                const std::string seen = decode(injector.Env(at, "EIO"));
                // A -1 ends up here as a text with its code and size, and so fails: an I/O error
                // must not be mistaken for a source of another form.
                EXPECT_TRUE(seen == "decoded" || seen == "refused") << at << ": " << seen;
            }
        }
    }
}

TEST_F(TransportTest, ParseHexAndLineEnds) {
    unsigned v = 0;
    EXPECT_TRUE(WParseHex("1aF", 3, &v));
    EXPECT_EQ(v, 0x1afu);
    EXPECT_FALSE(WParseHex("1G", 2, &v));
    const struct {
        const char* text;
        int kind;
    } cases[] = {{"a\nb\n", 0}, {"a\r\nb\r\n", 1}, {"a\r\nb\n", -1}, {"", 0}};
    for (const auto& c : cases) {
        Write(Path("l.txt"), c.text);
        EXPECT_EQ(WLineEndKind(Path("l.txt").c_str()), c.kind) << c.text;
    }
    // An unreadable file gives the same -1 as mixed line ends, whereas the empty file above counts
    // as having no CR.
    EXPECT_EQ(WLineEndKind(Path("none").c_str()), -1);
}

}  // namespace
