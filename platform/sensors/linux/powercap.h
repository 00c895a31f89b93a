// Power from an energy counter: the powercap zones (RAPL) count the energy they used in µJ,
// wrapping at their max_energy_range_uj, and the power is the difference between two readings
// over the time between them.
#pragma once

#include "platform/sensors/sensors.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace System::Sensors::Linux {

struct TEnergySample {
    std::uint64_t Microjoules = 0;
    std::chrono::steady_clock::time_point Time;
};

// Readings closer together than this give the power of the interval before: the counter moves
// in steps of about a millisecond, and a shorter interval would give its noise.
inline constexpr std::chrono::milliseconds MinEnergyInterval { 10 };

// The power between successive samples of one counter.
class TEnergyRate {
public:
    // `range`: where the counter wraps to 0; none where the zone does not say.
    explicit TEnergyRate(std::optional<std::uint64_t> range) noexcept
        : range_(range)
    { }
    // Makes `sample` the start of the next interval.
    void Start(const TEnergySample& sample) noexcept;
    // The power in W since the last sample, which `sample` then replaces: NoData for the first
    // sample, Invalid where the counter fell without wrapping. A wrap is a fall that leaves
    // less than half the range between the two samples; a larger one would mean more than
    // half the range used in one interval, which no interval between reads comes near.
    TReading Next(const TEnergySample& sample);

private:
    std::optional<std::uint64_t> range_;
    std::optional<TEnergySample> last_;
    std::optional<TReading> power_; // of the last interval
};

} // namespace System::Sensors::Linux
