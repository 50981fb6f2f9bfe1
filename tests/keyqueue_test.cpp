/*
 * Checks that a KeyQueue takes whole keystrokes and hands out bytes, an extended key as two, and
 * that it refuses keystrokes once full. The first tests work on a queue of their own. The last one
 * opens the headless graphics, types through that backend and reads with kbhit and getch.
 */
#include "keyqueue.h"

#include <gtest/gtest.h>

#include "graphics.h"
#include "headless.h"

namespace {

TEST(KeyQueue, ExtendedKeysComeAsZeroThenTheScanCode) {
    korvel::KeyQueue q;
    q.push(korvel::character('a'));
    q.push(korvel::extended(59));
    q.push(korvel::character(13));
    const int expected[] = {'a', 0, 59, 13};
    for (int e : expected) {
        ASSERT_TRUE(q.pending());
        EXPECT_EQ(q.get(), e);
    }
    EXPECT_FALSE(q.pending());
}

TEST(KeyQueue, HoldsFifteenKeystrokesAndDropsTheRest) {
    korvel::KeyQueue q;
    for (int i = 1; i <= 15; ++i) EXPECT_TRUE(q.push(korvel::character(static_cast<std::uint8_t>(i))));
    EXPECT_FALSE(q.push(korvel::character(99)));
    for (int i = 1; i <= 15; ++i) EXPECT_EQ(q.get(), i);
    EXPECT_FALSE(q.pending());
    // The ring wraps cleanly after draining.
    for (int round = 0; round < 40; ++round) {
        q.push(korvel::extended(static_cast<std::uint8_t>(round)));
        EXPECT_EQ(q.get(), 0);
        // In round 0 both bytes are 0, so a zero scan code must still read as a full pair.
        EXPECT_EQ(q.get(), round);
    }
}

TEST(Console, KbhitNeverConsumesAndGetchReadsInOrder) {
    ASSERT_EQ(korvel::headless::openGraphics(), grOk);
    EXPECT_EQ(kbhit(), 0);
    korvel::headless::typeExtended(83);
    korvel::headless::typeKey('x');
    EXPECT_NE(kbhit(), 0);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 0);
    EXPECT_NE(kbhit(), 0);  // the scan code still waits
    EXPECT_EQ(getch(), 83);
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(kbhit(), 0);
}

}  // namespace
