#include "iio_readers.h"

#include "platform/sensors/units.h"
#include "sysfs.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace System::Sensors::Linux {

namespace {
    std::string fileName(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // The value at `v.Element` of an attribute that holds `v.Elements` numbers apart by spaces.
    TReading readElement(const std::string& path, const TIioValue& v)
    {
        const TSysfsText text = ReadAttribute(path);
        if (!text.Ok())
            return FailedRead(path, text.Error);
        std::vector<std::string_view> parts;
        std::string_view rest = text.Value;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t\n");
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            const std::size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
            parts.push_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        if (parts.size() != static_cast<std::size_t>(v.Elements))
            return TReading::Failed(TReadStatus::Invalid,
                fileName(path) + " gives " + std::to_string(parts.size()) + " values, not "
                    + std::to_string(v.Elements));
        return NumberFromText(parts[static_cast<std::size_t>(v.Element)]);
    }

    class TVectorReader final : public TIioReader {
    public:
        TVectorReader(std::string device, TVectorInit init, std::vector<TIioValue> extras)
            : TIioReader(device, {}, std::move(extras))
            , init_(std::move(init))
        { }

        TReading Read(std::uint8_t property) const override
        {
            const auto axis = std::find_if(init_.Axes.begin(), init_.Axes.end(),
                [property](const auto& v) { return v && v->Property == property; });
            if (axis == init_.Axes.end())
                return {};
            if (!init_.Frame.Matrix)
                return withSource(ReadIioValue(device(), **axis));
            std::array<double, 3> inDevice {};
            TReading vector = readVector(inDevice);
            if (vector.Ok())
                vector.Value = inDevice[static_cast<std::size_t>(axis - init_.Axes.begin())];
            return vector;
        }

        TReading ReadExtra(std::size_t index) const override
        {
            if (index < extraCount())
                return TIioReader::ReadExtra(index);
            index -= extraCount();
            if (init_.Orientation && index-- == 0)
                return orientation();
            if (init_.Location && index == 0)
                return *init_.Location;
            return {};
        }

    private:
        TReading withSource(TReading reading) const
        {
            reading.Source = init_.Frame.Source;
            return reading;
        }

        // All three axes now, in the device's frame, into `out`; the status of the first axis
        // that fails.
        TReading readVector(std::array<double, 3>& out) const
        {
            std::array<double, 3> chip {};
            double resolution = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                if (!init_.Axes[i])
                    continue;
                const TReading r = ReadIioValue(device(), *init_.Axes[i]);
                if (!r.Ok())
                    return withSource(r);
                chip[i] = r.Value;
                resolution = std::max(resolution, r.Resolution);
            }
            out = init_.Frame.Matrix ? ApplyMountMatrix(*init_.Frame.Matrix, chip) : chip;
            for (double& component : out)
                component = RoundSignificant(component);
            return withSource(TReading::Number(0.0, resolution));
        }

        TReading orientation() const
        {
            std::array<double, 3> gravity {};
            const TReading vector = readVector(gravity);
            if (!vector.Ok())
                return vector;
            const std::lock_guard lock(mutex_);
            previous_ = ScreenOrientationOf(previous_, gravity);
            TReading reading = TReading::OfText(std::string(ScreenOrientationName(previous_)));
            reading.Source = init_.Frame.Source;
            return reading;
        }

        TVectorInit init_;
        mutable std::mutex mutex_;
        // The orientation read last: the next reading turns from it.
        mutable TScreenOrientation previous_ = TScreenOrientation::Undefined;
    };

    class TProximityReader final : public TIioReader {
    public:
        TProximityReader(std::string device, TIioValue value, TIioValue raw, TReading nearLevel)
            : TIioReader(device, { std::move(value) }, {})
            , raw_(std::move(raw))
            , nearLevel_(std::move(nearLevel))
        { }

        TReading ReadExtra(std::size_t index) const override
        {
            if (index != 0)
                return {};
            if (!nearLevel_.Ok())
                return nearLevel_;
            const TReading raw = ReadIioValue(device(), raw_);
            if (!raw.Ok())
                return raw;
            const std::lock_guard lock(mutex_);
            const bool near = IsNear(raw.Value, nearLevel_.Value, previous_);
            previous_ = raw.Value;
            return TReading::OfText(near ? "yes" : "no");
        }

    private:
        TIioValue raw_;
        TReading nearLevel_;
        mutable std::mutex mutex_;
        mutable double previous_ = 0.0; // the raw value read before; none reads as 0
    };
} // namespace

TReading ReadIioValue(const std::string& device, const TIioValue& v)
{
    const std::string path = device + v.Path;
    TReading reading = v.Element < 0 ? ReadNumber(path) : readElement(path, v);
    if (reading.Status != TReadStatus::Ok || !v.Raw) {
        reading.Value = RoundSignificant(reading.Value * v.Factor);
        return reading;
    }
    if (v.NeedsScale && v.ScalePath.empty())
        return TReading::Failed(
            TReadStatus::Unavailable, v.Path + " has no scale: its unit is not known");
    double offset = 0.0;
    double scale = 1.0;
    for (const auto& [attribute, target] :
        { std::pair { &v.OffsetPath, &offset }, std::pair { &v.ScalePath, &scale } }) {
        if (attribute->empty())
            continue;
        const TReading part = ReadNumber(device + *attribute);
        if (part.Status != TReadStatus::Ok)
            return part;
        *target = part.Value;
    }
    reading.Value = RoundSignificant((reading.Value + offset) * scale * v.Factor);
    // One step of the raw count.
    reading.Resolution = RoundSignificant(std::fabs(scale * v.Factor));
    return reading;
}

const TIioValue* TIioReader::valueOf(std::uint8_t property) const noexcept
{
    const auto it = std::find_if(values_.begin(), values_.end(),
        [property](const TIioValue& v) { return v.Property == property; });
    return it == values_.end() ? nullptr : &*it;
}

TReading TIioReader::Read(std::uint8_t property) const
{
    const TIioValue* v = valueOf(property);
    return v == nullptr ? TReading {} : ReadIioValue(device_, *v);
}

TReading TIioReader::ReadExtra(std::size_t index) const
{
    return index < extras_.size() ? ReadIioValue(device_, extras_[index]) : TReading {};
}

std::shared_ptr<const TSensorReader> NewVectorReader(
    std::string device, TVectorInit init, std::vector<TIioValue> extras)
{
    return std::make_shared<TVectorReader>(std::move(device), std::move(init), std::move(extras));
}

std::shared_ptr<const TSensorReader> NewProximityReader(
    std::string device, TIioValue value, TIioValue raw, TReading nearLevel)
{
    return std::make_shared<TProximityReader>(
        std::move(device), std::move(value), std::move(raw), std::move(nearLevel));
}

} // namespace System::Sensors::Linux
