// The emulated display's refresh schedule: 60 refreshes a second at fixed
// points counted from an origin, so waits aimed at them never drift.
#ifndef KORVEL_PLATFORM_REFRESHCLOCK_H
#define KORVEL_PLATFORM_REFRESHCLOCK_H

#include <chrono>
#include <cstdint>

namespace korvel {

using Nanos = std::chrono::nanoseconds;

constexpr int kRefreshRate = 60;

class RefreshSchedule {
public:
    explicit RefreshSchedule(Nanos origin = Nanos{0}) : origin_(origin) {}

    // Start of refresh number k.
    Nanos refreshStart(std::int64_t k) const { return origin_ + Nanos{k * std::int64_t{1'000'000'000} / kRefreshRate}; }
    // The first refresh that starts strictly after t. A caller that stalled
    // for several refreshes falls back into step rather than catching up.
    Nanos nextAfter(Nanos t) const { return t < origin_ ? origin_ : refreshStart(latestAt(t) + 1); }
    // The last refresh that started at or before t (t at or after the origin).
    std::int64_t latestAt(Nanos t) const {
        std::int64_t k = (t - origin_).count() * kRefreshRate / 1'000'000'000;
        while (refreshStart(k + 1) <= t) ++k;
        while (k > 0 && refreshStart(k) > t) --k;
        return k;
    }

private:
    Nanos origin_;
};

}  // namespace korvel

#endif
