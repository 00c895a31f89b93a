// Input devices: switches (lid, tablet mode, jacks, ...), accelerometers and touchscreens.
// Values come from the device's event node, opened read-only; without access to it the
// sensors are listed all the same, and a switch's state comes from UPower or the kernel's
// world-readable files where they know it (switch_fallback.h).
#include "input_capabilities.h"
#include "linux_sensor.h"
#include "sources.h"
#include "switch_fallback.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>

#include <linux/input.h>
#include <sys/ioctl.h>

namespace System::Sensors::Linux {

namespace {
    using namespace Properties;

    constexpr std::size_t WordBits = sizeof(unsigned long) * CHAR_BIT;
    constexpr std::size_t SwitchWords = (SW_MAX + WordBits) / WordBits;
    constexpr std::size_t KeyWords = (KEY_MAX + WordBits) / WordBits;

    // The capability bits of `kind`; nothing where the bitmap cannot be read or is garbage.
    std::optional<std::vector<unsigned>> capabilities(const TDevice& device, std::string_view kind)
    {
        const TSysfsText text = device.Attribute("capabilities/" + std::string(kind));
        return text.Ok() ? CapabilityBits(text.Value) : std::nullopt;
    }

    // "/dev/input/eventN" of the device's event child, or "".
    std::string eventNode(const TDevice& device)
    {
        const TSysfsList list = ReadDirectory(device.SysPath());
        for (const std::string& name : list.Names) {
            if (name.starts_with("event") && name.size() > 5
                && std::all_of(
                    name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return "/dev/input/" + name;
        }
        return {};
    }

    // An unplugged evdev node answers ENODEV; an ioctl's ENOENT says only that the request has no
    // answer here (as umockdev says of ioctls it has no record of).
    TReading ioctlFailed(const std::string& node, int error)
    {
        if (error == ENOENT)
            return { TReadStatus::Unavailable };
        return FailedRead(node, error);
    }

    bool testBit(const unsigned long* words, std::size_t count, unsigned bit) noexcept
    {
        return bit / WordBits < count && ((words[bit / WordBits] >> (bit % WordBits)) & 1UL) != 0;
    }

    // Reads through one ioctl on the event node.
    class EventReader : public TSensorReader {
    public:
        explicit EventReader(std::string node)
            : node_(std::move(node))
        { }
        TReading Read(std::uint8_t property) const final
        {
            if (node_.empty())
                return {};
            const TDeviceNode node(node_);
            if (node.Fd() < 0)
                return FailedRead(node_, node.Error());
            return read(node.Fd(), property);
        }

    protected:
        virtual TReading read(int fd, std::uint8_t property) const = 0;
        [[nodiscard]] const std::string& nodePath() const noexcept { return node_; }

    private:
        std::string node_;
    };

    // The states of a device's switches (the parts: their SW_ codes): from the event node where
    // it can be read, else from the sources TSwitchFallback knows of, switch by switch.
    class SwitchReader final : public TDeviceReader<unsigned> {
    public:
        using TDeviceReader::TDeviceReader;

        TReading Read(std::uint8_t property) const override
        {
            if (parts().empty())
                return {};
            const EventStates event = readEvent();
            TSwitchFallback fallback;
            if (property == static_cast<std::uint8_t>(Mechanical::SwitchState))
                return stateOf(0, event, fallback);
            double mask = 0;
            std::string source;
            std::vector<std::string> unknown;
            TReadStatus status = TReadStatus::Ok;
            for (std::size_t i = 0; i < parts().size(); ++i) {
                const TReading state = stateOf(i, event, fallback);
                if (!state.Ok()) {
                    if (status == TReadStatus::Ok)
                        status = state.Status;
                    unknown.push_back(SwitchName(parts()[i]));
                    continue;
                }
                if (source.empty())
                    source = state.Source;
                else if (source != state.Source)
                    source = "several sources";
                if (state.Value != 0)
                    mask += static_cast<double>(1ULL << i);
            }
            if (!unknown.empty()) {
                std::string reason = "no state for";
                for (std::size_t i = 0; i < unknown.size(); ++i)
                    reason.append(i == 0 ? " " : ", ").append(unknown[i]);
                return TReading::Failed(status, std::move(reason));
            }
            TReading reading = TReading::Number(mask);
            reading.Source = std::move(source);
            return reading;
        }

        // Extra reading i is the state of the i-th switch alone.
        TReading ReadExtra(std::size_t index) const override
        {
            if (index >= parts().size())
                return {};
            TSwitchFallback fallback;
            return stateOf(index, readEvent(), fallback);
        }

    private:
        struct EventStates {
            TReading Failure; // where the node gave no states
            std::array<unsigned long, SwitchWords> State {};
            bool Ok = false;
        };

        EventStates readEvent() const
        {
            EventStates states;
            if (device().empty())
                return states;
            const TDeviceNode node(device());
            if (node.Fd() < 0) {
                states.Failure = FailedRead(device(), node.Error());
                return states;
            }
            if (::ioctl(node.Fd(), EVIOCGSW(sizeof states.State), states.State.data()) < 0) {
                states.Failure = ioctlFailed(device(), errno);
                return states;
            }
            states.Ok = true;
            return states;
        }

        TReading stateOf(
            std::size_t index, const EventStates& event, TSwitchFallback& fallback) const
        {
            const unsigned code = parts()[index];
            if (event.Ok) {
                TReading reading
                    = TReading::Number(testBit(event.State.data(), SwitchWords, code) ? 1.0 : 0.0);
                reading.Source = "event node";
                return reading;
            }
            // A device that went has no switches left to ask anyone about.
            if (event.Failure.Status == TReadStatus::DeviceGone)
                return event.Failure;
            return fallback.Read(code, event.Failure);
        }
    };

    class AxisReader final : public EventReader {
    public:
        using EventReader::EventReader;

    private:
        TReading read(int fd, std::uint8_t property) const override
        {
            input_absinfo info {};
            const unsigned axis = property; // AccelerationX, Y, Z are ABS_X, ABS_Y, ABS_Z
            if (::ioctl(fd, EVIOCGABS(axis), &info) < 0)
                return ioctlFailed(nodePath(), errno);
            if (info.resolution <= 0)
                return {};
            return { TReadStatus::Ok, static_cast<double>(info.value) / info.resolution };
        }
    };

    class TouchReader final : public EventReader {
    public:
        using EventReader::EventReader;

    private:
        TReading read(int fd, std::uint8_t) const override
        {
            std::array<unsigned long, KeyWords> keys {};
            if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys.data()) < 0)
                return ioctlFailed(nodePath(), errno);
            return { TReadStatus::Ok, testBit(keys.data(), KeyWords, BTN_TOUCH) ? 1.0 : 0.0 };
        }
    };

    std::string deviceName(const TDevice& device)
    {
        std::string name = device.Label("name");
        return name.empty() ? device.SysName() : name;
    }

    // The device's record, made for its first sensor and shared by the others.
    class TRecordOnce {
    public:
        explicit TRecordOnce(const TDevice& device) noexcept
            : device_(device)
        { }
        const std::shared_ptr<const TDeviceRecord>& operator()() const
        {
            if (!record_)
                record_ = UdevDeviceRecord(device_, deviceName(device_), TDeviceKeying::Path);
            return record_;
        }

    private:
        const TDevice& device_;
        mutable std::shared_ptr<const TDeviceRecord> record_;
    };

    // What a switch's 1 means, by the kernel's code for it.
    TReadingMeaning switchMeaning(unsigned code) noexcept
    {
        switch (code) {
        case SW_LID:
            return TReadingMeaning::OpenClosed;
        case SW_HEADPHONE_INSERT:
        case SW_MICROPHONE_INSERT:
        case SW_LINEOUT_INSERT:
        case SW_JACK_PHYSICAL_INSERT:
            return TReadingMeaning::Plugging;
        case SW_DOCK:
            return TReadingMeaning::Docking;
        default:
            return TReadingMeaning::Measured;
        }
    }

    void addSwitches(const TDevice& device, const TRecordOnce& record, TSensorArray& sensors)
    {
        std::optional<std::vector<unsigned>> bits = capabilities(device, "sw");
        // Without a readable bitmap, udev's word that it is a switch counts: one switch, whose
        // state nobody can tell.
        if (!bits && device.Property("ID_INPUT_SWITCH") == "1")
            bits.emplace();
        else if (!bits || bits->empty() || bits->size() > 64)
            return;
        std::vector<unsigned> switches = std::move(*bits);
        const bool one = switches.size() <= 1;
        TSensorInit init;
        init.Identity = DeviceIdentity(device, deviceName(device), "sw");
        init.Device = record();
        init.SensorType = static_cast<std::uint8_t>(
            one ? TMechanicalSensorType::BooleanSwitch : TMechanicalSensorType::BooleanSwitchArray);
        init.Properties = { { static_cast<std::uint8_t>(
                                  one ? Mechanical::SwitchState : Mechanical::SwitchArrayState),
            {},
            one && !switches.empty() ? switchMeaning(switches.front())
                                     : TReadingMeaning::Measured } };
        // Each switch of an array is also an extra reading of its own, so that the states the
        // sources know show where others are unknown.
        if (!one) {
            for (unsigned code : switches)
                init.Extras.push_back({ SwitchName(code), {}, false, switchMeaning(code) });
        }
        init.Reader = std::make_shared<SwitchReader>(eventNode(device), std::move(switches));
        sensors.push_back(CreateKindSensor(TSensorCategory::Mechanical, std::move(init)));
    }

    void addAccelerometer(const TDevice& device, const TRecordOnce& record, TSensorArray& sensors)
    {
        if (device.Property("ID_INPUT_ACCELEROMETER") != "1")
            return;
        constexpr std::array<Motion, 3> axes { Motion::AccelerationX, Motion::AccelerationY,
            Motion::AccelerationZ };
        constexpr std::array<TMotionSensorType, 3> types { TMotionSensorType::Accelerometer1D,
            TMotionSensorType::Accelerometer2D, TMotionSensorType::Accelerometer3D };
        // udev calls it an accelerometer for its axes; where they cannot be read, it has three.
        const std::vector<unsigned> bits
            = capabilities(device, "abs").value_or(std::vector<unsigned> { ABS_X, ABS_Y, ABS_Z });
        TSensorInit init;
        for (unsigned bit : bits) {
            if (bit <= ABS_Z)
                init.Properties.push_back(
                    { static_cast<std::uint8_t>(axes[bit]), TUnit::StandardGravity });
        }
        if (init.Properties.empty())
            return;
        init.Identity = DeviceIdentity(device, deviceName(device), "accel");
        init.Device = record();
        init.SensorType = static_cast<std::uint8_t>(types[init.Properties.size() - 1]);
        init.Reader = std::make_shared<AxisReader>(eventNode(device));
        sensors.push_back(CreateKindSensor(TSensorCategory::Motion, std::move(init)));
    }

    void addTouchscreen(const TDevice& device, const TRecordOnce& record, TSensorArray& sensors)
    {
        if (device.Property("ID_INPUT_TOUCHSCREEN") != "1")
            return;
        TSensorInit init;
        init.Identity = DeviceIdentity(device, deviceName(device), "touch");
        init.Device = record();
        init.SensorType = static_cast<std::uint8_t>(TBiometricSensorType::Touch);
        init.Properties = { { static_cast<std::uint8_t>(Biometric::Touch), {} } };
        init.Reader = std::make_shared<TouchReader>(eventNode(device));
        sensors.push_back(CreateKindSensor(TSensorCategory::Biometric, std::move(init)));
    }

    // What one input device can give, in list order.
    constexpr std::array kinds { &addSwitches, &addAccelerometer, &addTouchscreen };

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        // The inputN device carries the capabilities; its eventN, mouseN, jsN children do not.
        const std::string sysName = device.SysName();
        if (!sysName.starts_with("input"))
            return;
        const TRecordOnce record(device);
        for (auto add : kinds)
            add(device, record, sensors);
    }
} // namespace

std::optional<std::vector<unsigned>> CapabilityBits(std::string_view text)
{
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        if (space != 0)
            words.push_back(text.substr(0, space));
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    if (words.empty())
        return std::nullopt;
    std::vector<unsigned> bits;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[words.size() - 1 - w];
        unsigned long value = 0;
        const auto [end, error]
            = std::from_chars(word.data(), word.data() + word.size(), value, 16);
        if (error != std::errc() || end != word.data() + word.size() || word.size() > 16)
            return std::nullopt;
        for (unsigned b = 0; b < WordBits; ++b) {
            if ((value >> b) & 1UL)
                bits.push_back(static_cast<unsigned>(w * WordBits) + b);
        }
    }
    std::sort(bits.begin(), bits.end());
    return bits;
}

const TUdevSourceUnit InputSourceUnit { "input", "input", &discover };

} // namespace System::Sensors::Linux
