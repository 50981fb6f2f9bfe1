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
    Nanos nextAfter(Nanos t) const {
        if (t < origin_) return origin_;
        std::int64_t k = (t - origin_).count() * kRefreshRate / 1'000'000'000;
        while (refreshStart(k) <= t) ++k;
        return refreshStart(k);
    }

private:
    Nanos origin_;
};

}  // namespace korvel

#endif
