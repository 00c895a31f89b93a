// hwmon chips through libsensors' public interface: one sensor per feature that libsensors
// reports, named by the chip and the feature's label, so that the user's sensors.conf labels,
// ignores and computes apply. A reading carries the feature's limits, alarms and fault flag,
// read in the same pass as its value; a chip below a thermal zone adds the zone's trip points.
#pragma once

#include "platform/sensors/backend.h"

#include <chrono>
#include <memory>
#include <string>

namespace System::Sensors::Linux {

class THwmonSource final : public TSensorSource {
public:
    // `configFile` is the sensors.conf to load; empty means libsensors' default files. A
    // missing file means no configuration. Statements libsensors cannot parse are skipped and
    // reported in Problem(); a configuration that cannot be read at all makes the source list
    // nothing, with the reason in Problem(). Neither throws.
    explicit THwmonSource(std::string configFile = {});
    ~THwmonSource() override;

    [[nodiscard]] std::string_view Name() const noexcept override { return "hwmon"; }
    // Starts libsensors and, where udev is available, watches the hwmon subsystem.
    void Open(TSensorArray& sensors) override;
    // Starts libsensors only.
    void OpenOnce(TSensorArray& sensors) override;
    // Rescans only when a hwmon device appeared or went since the last call. Sensors whose
    // feature is still present keep their object.
    void Poll(TSensorArray& sensors) override;
    // Stops libsensors; sensors still held elsewhere then read DeviceGone.
    void Close() noexcept override;

    // What went wrong in the last scan: why it listed nothing, or the last statement of the
    // configuration that libsensors skipped. Empty when all went well.
    [[nodiscard]] const std::string& Problem() const noexcept;

private:
    struct TState;
    std::shared_ptr<TState> state_;
};

namespace Testing {
    // How old a chip's limits may be before a read reads them again: a minute, or another age;
    // zero reads them with every value, for a test that changes them between two reads.
    void SetHwmonLimitsMaxAge(std::chrono::nanoseconds age) noexcept;
    [[nodiscard]] std::chrono::nanoseconds HwmonLimitsMaxAge() noexcept;
} // namespace Testing

} // namespace System::Sensors::Linux
