/*
 * Pins the pool's edges through the returned addresses and the used count: exact fit, refusal,
 * reset and a missing buffer.
 */
#include "coding/base/strpool.h"

#include <gtest/gtest.h>

TEST(AtbPool, HandsOutConsecutivePiecesUpToTheCapacity) {
    char buf[10];
    StrPool pool;
    atbPoolInit(&pool, buf, sizeof buf);
    EXPECT_EQ(atbPoolAlloc(&pool, 4), buf);
    EXPECT_EQ(atbPoolAlloc(&pool, 6), buf + 4);  // exactly the rest fits
    EXPECT_EQ(pool.used, 10);
    EXPECT_EQ(atbPoolAlloc(&pool, 1), nullptr);  // one byte more does not
    EXPECT_EQ(pool.used, 10);
    // Zero bytes still fit a full pool (10 + 0 is not above 10), so the one-past-the-end address
    // comes back, not nullptr.
    EXPECT_EQ(atbPoolAlloc(&pool, 0), buf + 10);
}

TEST(AtbPool, RefusesWithoutReservingWhenTooBig) {
    char buf[2000];
    StrPool pool;
    atbPoolInit(&pool, buf, sizeof buf);
    ASSERT_NE(atbPoolAlloc(&pool, 1000), nullptr);
    EXPECT_EQ(atbPoolAlloc(&pool, 1001), nullptr);
    // 1000 + 65535 is 66535; cut to 16 bits it would be 999 and pass.
    EXPECT_EQ(atbPoolAlloc(&pool, 65535), nullptr);  // no 16-bit wrap-around
    EXPECT_EQ(pool.used, 1000);
    EXPECT_EQ(atbPoolAlloc(&pool, 1000), buf + 1000);
    atbPoolReset(&pool);
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(atbPoolAlloc(&pool, 2000), buf);
}

TEST(AtbPool, PoolWithoutBufferGivesNothing) {
    StrPool pool;
    // With capacity 0 the size check alone would let 0 bytes through; the null-buffer check
    // refuses.
    EXPECT_EQ(atbPoolAlloc(&pool, 0), nullptr);
}
