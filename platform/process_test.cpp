#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WordWait, ReturnsAtOnceWhenTheWordDiffers) {
    std::atomic<uint32_t> word{5};
    platform::WaitWhileEqual(&word, 4);  // would block for ever if it waited
    EXPECT_EQ(word.load(), 5u);
}

TEST(WordWait, WakerEndsTheWaitOfAThreadBlockedOnTheWord) {
    // The waiter marks itself asleep before it waits; the waker changes the word
    // and wakes it, as the server's request threads are handed their calls.
    std::atomic<uint32_t> word{0};
    std::atomic<bool> asleep{false};
    std::thread waiter([&] {
        asleep = true;
        while (word.load() == 0)
            platform::WaitWhileEqual(&word, 0);
    });
    while (!asleep.load())
        std::this_thread::yield();
    word = 1;
    platform::WakeOneWaiter(&word);
    waiter.join();
    EXPECT_EQ(word.load(), 1u);
}

}  // namespace
