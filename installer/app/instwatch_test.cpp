// Tests of the watch thread: objects broken in order, a late registration
// broken at once, and `installer -q` from another process stopping a running
// expansion through the named event.
#include "installer/app/instwatch.h"

#include <filesystem>
#include <thread>

#include "installer/app/instlog.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"

namespace {

// Checks the watch first by itself, with recorders that write their id into a shared list so that
// the order of the breaks can be compared, and then together with a real extraction. The second
// test starts the installer with -q as another process in the middle of an archive and expects the
// extraction to stop there.
struct Recorder : CBreakable {
    std::vector<int>* order;
    int id;
    Recorder(std::vector<int>* o, int i) : order(o), id(i) {}
    void Break() override { order->push_back(id); }
};

class WatchTest : public InstTestDir {};

TEST_F(WatchTest, BreaksInOrderAndLateObjectsAtOnce) {
    CWatchThread* w = WatchCreate("watch test event");
    std::vector<int> order;
    Recorder a(&order, 1), b(&order, 2), c(&order, 3), late(&order, 4);
    WatchRegisterBreakable(w, &a);
    WatchRegisterBreakable(w, &b);
    WatchRegisterBreakable(w, &c);
    // Taking out the middle object shows that the order of the remaining ones is kept: 1, 3.
    WatchUnregisterBreakable(w, &b);
    EXPECT_FALSE(WatchFired(w));
    WatchBreakAll(w);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    WatchRegisterBreakable(w, &late);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    WatchDestroy(w);
}

TEST_F(WatchTest, QuitFromAnotherProcessStopsTheExtraction) {
    VLogResetState();
    std::filesystem::create_directories(Path("src"));
    // Five files, so that members are still waiting when the break comes during the first.
    for (int i = 0; i < 5; ++i)
        Write(Path("src/f" + std::to_string(i)), std::string(1000, char('a' + i)));
    ASSERT_EQ(std::system(("cd '" + Path("src") + "' && zip -q -r ../pkg.zip .").c_str()), 0);
    CWatchThread* w = WatchCreate("Zan-Installer break event");
    ExtractingThread* t = ExtractCreate(4096, w);
    std::thread quitter;
    int members = 0;
    CArchiveProgressSink sink;
    sink.on_member = [&](const std::string&) {
        if (++members == 1) {
            quitter = std::thread([this] { Run(INSTALLER_PATH, {"-q"}); });
            // Holds the extraction inside its first member until the break has fired; otherwise it
            // could finish the archive before the other process sets the event.
            WatchWaitFired(w);
        }
    };
    EXPECT_FALSE(ExtractAddArchive(t, Path("pkg.zip"), Path("out"), &sink));
    EXPECT_EQ(members, 1);
    EXPECT_NE(LogErrorBufferText().find("the process is breaked"), std::string::npos) << LogErrorBufferText();
    // The break is lasting: the same extracting thread refuses a new job as well.
    EXPECT_FALSE(ExtractAddFile(t, Path("pkg.zip"), "f1", Path("f1"), ""));
    // An object built after the break is broken as it registers.
    ExtractingThread* later = ExtractCreate(4096, w);
    EXPECT_FALSE(ExtractWait(later));
    ExtractDestroy(later);
    ExtractDestroy(t);
    WatchDestroy(w);
    // A std::thread that is still joinable when destroyed ends the program, so the helper is
    // joined before the test returns.
    quitter.join();
}

}  // namespace
