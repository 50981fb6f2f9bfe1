#include "refreshclock.h"

#include <gtest/gtest.h>

#include "graphics.h"
#include "headless.h"

namespace {

using korvel::Nanos;
using korvel::RefreshSchedule;

TEST(RefreshSchedule, SixtyStartsASecondWithoutDrift) {
    const RefreshSchedule s{Nanos{1000}};
    EXPECT_EQ(s.refreshStart(0), Nanos{1000});
    EXPECT_EQ(s.refreshStart(60), Nanos{1000} + std::chrono::seconds{1});
    // After an hour the schedule is still exactly on the second.
    EXPECT_EQ(s.refreshStart(60 * 3600), Nanos{1000} + std::chrono::hours{1});
}

TEST(RefreshSchedule, NextIsStrictlyAfterAndFallsBackIntoStep) {
    const RefreshSchedule s{};
    struct Case {
        Nanos at;
        Nanos next;
    };
    const Case cases[] = {
        {Nanos{0}, s.refreshStart(1)},
        {s.refreshStart(1) - Nanos{1}, s.refreshStart(1)},
        {s.refreshStart(1), s.refreshStart(2)},  // exactly on a start: the following one
        {s.refreshStart(7) + Nanos{3}, s.refreshStart(8)},
        {s.refreshStart(1000) + Nanos{5}, s.refreshStart(1001)},  // after a stall, no burst
    };
    for (const auto& c : cases) EXPECT_EQ(s.nextAfter(c.at), c.next) << c.at.count();
}

TEST(RefreshWait, BackToBackWaitsAdvanceOneRefreshEach) {
    ASSERT_EQ(korvel::headless::openGraphics(), grOk);
    const RefreshSchedule s{};
    for (int i = 1; i <= 120; ++i) {
        waitrefresh();
        ASSERT_EQ(korvel::headless::now(), s.refreshStart(i));
    }
    delay(25);  // a delay between waits keeps the schedule's phase
    waitrefresh();
    EXPECT_EQ(korvel::headless::now(), s.refreshStart(122));
    EXPECT_EQ(korvel::headless::refreshWaits(), 121);
}

}  // namespace
