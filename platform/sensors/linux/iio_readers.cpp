/*
 * Reads IIO channels from sysfs and turns them into readings in the framework's units.
 * ReadIioValue converts one value, and the plain, vector and proximity readers all build on it;
 * the last two also derive words such as the screen's orientation or near and far. What udev and
 * the kernel say of a device is looked up on first need, once per reader, and kept, while channel
 * values are read afresh on each call. Orientation and nearness depend on the reading before, so
 * each reader keeps that state behind a mutex.
 */
#include "iio_readers.h"

#include "platform/sensors/units.h"
#include "sysfs.h"
#include "udev_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace System::Sensors::Linux {

namespace {
    // For messages that name an attribute without its directory; a path without a slash is
    // returned whole.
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
        // The parts are views into text.Value, so text has to live until the number is parsed.
        std::vector<std::string_view> parts;
        std::string_view rest = text.Value;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t\n");
            // Only blanks are left, such as the newline that ends an attribute, and they make no
            // further part.
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            // The last number has no blank after it where the text ends: find_first_of then gives
            // npos, and min turns that into the length of the rest.
            const std::size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
            parts.push_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        // With Elements 4, the text "0 0 0.6 0.8" gives 0.6 for Element 2, while three numbers are
        // Invalid. The exact count also keeps the index below in range, provided that Element is
        // less than Elements.
        if (parts.size() != static_cast<std::size_t>(v.Elements))
            return TReading::Failed(TReadStatus::Invalid,
                fileName(path) + " gives " + std::to_string(parts.size()) + " values, not "
                    + std::to_string(v.Elements));
        return NumberFromText(parts[static_cast<std::size_t>(v.Element)]);
    }

    // The candidates for one sensor's frame as they are tried: the first rotation wins, and
    // each refused one says why.
    class TFrameSearch {
    public:
        // Whether `text`, the matrix `where` gives, is taken.
        bool Consider(const std::string& where, const std::string& text)
        {
            TMountMatrixParse parse = ParseMountMatrix(text);
            if (parse.Matrix) {
                frame_.Matrix = parse.Matrix;
                frame_.Source = "mount matrix " + where;
                return true;
            }
            Refuse(where + " ignored: " + parse.Reason);
            return false;
        }
        // Reasons are gathered in the order of the tries, apart by "; ", and appear only in the
        // Source that Result builds.
        void Refuse(const std::string& why)
        {
            refused_.append(refused_.empty() ? "" : "; ").append(why);
        }
        [[nodiscard]] bool Found() const noexcept { return frame_.Matrix.has_value(); }
        // Moves the frame out, so it is called once, as the last step of a search.
        TIioFrame Result()
        {
            // A taken matrix keeps the earlier refusals in brackets after its own source; with
            // none taken, the source is "chip frame: " and the reasons. Where nothing was refused,
            // Source stays as it is.
            if (!refused_.empty())
                frame_.Source
                    = Found() ? frame_.Source + " (" + refused_ + ")" : "chip frame: " + refused_;
            return std::move(frame_);
        }

    private:
        TIioFrame frame_;
        std::string refused_;
    };

    struct TPlaceWord {
        std::string_view Text;
        std::string_view Place;
        bool InLabel; // the kernel's label names a place only in these words
    };
    constexpr std::array<TPlaceWord, 5> placeWords { {
        { "display", "display", false },
        { "lid", "display", false },
        { "base", "base", false },
        { "accel-display", "display", true },
        { "accel-base", "base", true },
    } };

    // With `label` set, only the words marked InLabel count: the label "accel-base" gives base,
    // but the label "base" gives null. Otherwise all five words count. The result points into the
    // constant table.
    const TPlaceWord* placeOf(std::string_view text, bool label) noexcept
    {
        for (const TPlaceWord& w : placeWords) {
            if (w.Text == text && (w.InLabel || !label))
                return &w;
        }
        return nullptr;
    }

    // A sensor of up to three axes that may be turned into the device's frame. The base class gets
    // only the extras, as the axes are kept in init_ and read by the Read here.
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
            // Without a matrix the chip's axes are the answer, and one channel is enough.
            if (!frame().Matrix)
                return withSource(ReadIioValue(device(), **axis));
            // A turned axis can mix all three chip axes, so the whole vector is read even for one
            // property. The slot found in init_.Axes is also the component's place in the turned
            // vector.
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
            // The derived readings are numbered after the channels' own extras: with two extras,
            // index 2 is the orientation, 3 the location, and 4 gives an empty reading. Neither
            // exists unless init_.Orientation is set.
            index -= extraCount();
            if (!init_.Orientation || index > 1)
                return {};
            if (index == 0)
                return orientation();
            return lookUp().Location;
        }

    private:
        // What udev and the kernel say of the device's frame and place, once; apart from the
        // reader, so that a sensor that is listed and never read carries no room for it.
        struct TLookedUp {
            TIioFrame Frame;
            TReading Location;
            // Guards Previous alone; Frame and Location are not written again once lookUp has
            // built them.
            std::mutex Mutex;
            // The orientation read last: the next reading turns from it.
            TScreenOrientation Previous = TScreenOrientation::Undefined;
        };

        TLookedUp& lookUp() const
        {
            // Concurrent first calls wait here until one of them has built the result. It is kept
            // for the reader's life, so a later change in udev is not noticed. Should the lookup
            // throw, the flag stays unset and the next call tries again.
            std::call_once(lookedUp_, [this] {
                TIioFrame frame;
                TReading location;
                // A reader that needs neither skips udev but still gets its TLookedUp, because
                // frame() and withSource read it in every case.
                if (init_.Turned || init_.Orientation) {
                    // The device's directory is its path and a slash.
                    const std::string& directory = device();
                    // Both properties are asked for in one call, and their order here fixes the
                    // indexes udev[0] and udev[1] below. The path is passed without its final
                    // slash.
                    const std::vector<std::string> udev
                        = UdevOwnProperties(directory.substr(0, directory.size() - 1),
                            { "ACCEL_MOUNT_MATRIX", "ACCEL_LOCATION" });
                    if (init_.Turned)
                        frame = FindIioFrame(udev[0], directory, init_.MatrixAttributes);
                    if (init_.Orientation)
                        location = IioLocation(udev[1], directory, init_.LocationAttributes);
                }
                // Built in place from braces, since the mutex inside can be neither copied nor
                // moved.
                looked_.reset(new TLookedUp {
                    std::move(frame), std::move(location), {}, TScreenOrientation::Undefined });
            });
            return *looked_;
        }

        const TIioFrame& frame() const { return lookUp().Frame; }

        // Failed readings are marked as well, so the frame's source is given beside the error.
        TReading withSource(TReading reading) const
        {
            reading.Source = frame().Source;
            reading.Note = TReading::TNote::Source;
            return reading;
        }

        // All three axes now, in the device's frame, into `out`; the status of the first axis
        // that fails.
        TReading readVector(std::array<double, 3>& out) const
        {
            // An axis the sensor lacks stays 0 and takes part in the turn as 0.
            std::array<double, 3> chip {};
            double resolution = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                if (!init_.Axes[i])
                    continue;
                const TReading r = ReadIioValue(device(), *init_.Axes[i]);
                if (!r.Ok())
                    return withSource(r);
                chip[i] = r.Value;
                // The turned components mix axes, so the coarsest step of those read stands for
                // all of them.
                resolution = std::max(resolution, r.Resolution);
            }
            const TIioFrame& f = frame();
            // With the matrix "0, 1, 0; -1, 0, 0; 0, 0, 1" the chip's (0.1, 0.9, 0.2) becomes
            // (0.9, -0.1, 0.2). The products and sums can add digits of binary arithmetic, hence
            // the rounding after it.
            out = f.Matrix ? ApplyMountMatrix(*f.Matrix, chip) : chip;
            for (double& component : out)
                component = RoundSignificant(component);
            return withSource(TReading::Number(0.0, resolution));
        }

        TReading orientation() const
        {
            std::array<double, 3> gravity {};
            const TReading vector = readVector(gravity);
            // Returning here leaves Previous alone, so a failed read does not disturb the
            // orientation known so far.
            if (!vector.Ok())
                return vector;
            TLookedUp& looked = lookUp();
            // The channels are read before the lock is taken, so it covers only the step from the
            // old orientation to the new one. Previous starts as Undefined, and a device that lies
            // flat from the first reading stays "undefined".
            const std::lock_guard lock(looked.Mutex);
            looked.Previous = ScreenOrientationOf(looked.Previous, gravity);
            TReading reading
                = TReading::OfText(std::string(ScreenOrientationName(looked.Previous)));
            reading.Source = vector.Source;
            reading.Note = TReading::TNote::Source;
            return reading;
        }

        TVectorInit init_;
        // Mutable, like looked_, because the lookup happens inside const reads. Access goes
        // through lookUp, which fills looked_ before it is dereferenced.
        mutable std::once_flag lookedUp_;
        mutable std::unique_ptr<TLookedUp> looked_;
    };

    // The base class reads `value` for the sensor's property; `raw` is read separately for near
    // and far, because the near level is given in raw counts.
    class TProximityReader final : public TIioReader {
    public:
        TProximityReader(std::string device, TIioValue value, TIioValue raw, std::string sysPath,
            bool kernelLevel)
            : TIioReader(device, { std::move(value) }, {})
            , raw_(std::move(raw))
            , sysPath_(std::move(sysPath))
            , kernelLevel_(kernelLevel)
        { }

        TReading ReadExtra(std::size_t index) const override
        {
            if (index != 0)
                return {};
            // The outcome is kept even when it is a failure: a reader that found no usable level
            // gives the same failure on each later call.
            std::call_once(lookedUp_, [this] {
                nearLevel_
                    = IioNearLevel(UdevOwnProperties(sysPath_, { "PROXIMITY_NEAR_LEVEL" })[0],
                        device(), kernelLevel_);
            });
            if (!nearLevel_.Ok())
                return nearLevel_;
            const TReading raw = ReadIioValue(device(), raw_);
            // A failed read returns before previous_ changes, so the hysteresis goes on from the
            // last good value.
            if (!raw.Ok())
                return raw;
            const std::lock_guard lock(mutex_);
            // With a near level of 100, a raw 95 is "yes" after 120, where the threshold is 90,
            // but "no" after 80, where it is 110. The test and the update share one lock, so no
            // other call can change previous_ between them.
            const bool near = IsNear(raw.Value, nearLevel_.Value, previous_);
            previous_ = raw.Value;
            return TReading::OfText(near ? "yes" : "no");
        }

    private:
        TIioValue raw_;
        std::string sysPath_;
        bool kernelLevel_;
        mutable std::once_flag lookedUp_;
        mutable TReading nearLevel_;
        mutable std::mutex mutex_;
        mutable double previous_ = 0.0; // the raw value read before; none reads as 0
    };
} // namespace

// Reads the value, then, for a raw count only, its offset and scale, and converts the result to
// the unit that v.Factor leads to. All paths are joined to `device` as they are, so it must end in
// a slash.
TReading ReadIioValue(const std::string& device, const TIioValue& v)
{
    const std::string path = device + v.Path;
    // A negative Element means that the attribute holds a single number.
    TReading reading = v.Element < 0 ? ReadNumber(path) : readElement(path, v);
    // A value that is not raw is already in the kernel's unit and needs the factor alone. A failed
    // reading leaves here too, with its status kept.
    if (reading.Status != TReadStatus::Ok || !v.Raw) {
        reading.Value = RoundSignificant(reading.Value * v.Factor);
        return reading;
    }
    // Without its scale such a count has no known unit, so it is refused rather than given with a
    // scale of 1.
    if (v.NeedsScale && v.ScalePath.empty())
        return TReading::Failed(
            TReadStatus::Unavailable, v.Path + " has no scale: its unit is not known");
    double offset = 0.0;
    double scale = 1.0;
    for (const auto& [attribute, target] :
        { std::pair { &v.OffsetPath, &offset }, std::pair { &v.ScalePath, &scale } }) {
        // A channel without the attribute keeps the neutral offset 0 or scale 1. One that has it
        // but cannot be read fails the whole reading, since the bare count would be a wrong value.
        if (attribute->empty())
            continue;
        const TReading part = ReadNumber(device + *attribute);
        if (part.Status != TReadStatus::Ok)
            return part;
        *target = part.Value;
    }
    // The offset is in raw counts and so comes before the scale: raw 1000, offset 200, scale 20
    // and factor 1e-3 give 24, with a resolution of 0.02. fabs keeps that step positive under a
    // negative scale.
    reading.Value = RoundSignificant((reading.Value + offset) * scale * v.Factor);
    // One step of the raw count.
    reading.Resolution = RoundSignificant(std::fabs(scale * v.Factor));
    return reading;
}

// The first value with the property wins. The pointer leads into values_ and lasts no longer than
// the reader.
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

// Tries udev's matrix first and then the attributes in the order given, until one is a rotation. A
// refusal or failed read does not end the search; its reason goes into the frame's Source.
TIioFrame FindIioFrame(
    const std::string& udev, const std::string& device, const std::vector<std::string>& attributes)
{
    TFrameSearch search;
    // An empty text parses as the identity, so an absent udev property must not be tried: it would
    // win over the kernel's matrix.
    if (!udev.empty())
        search.Consider("udev ACCEL_MOUNT_MATRIX", udev);
    for (const std::string& name : attributes) {
        if (search.Found())
            break;
        const TSysfsText text = ReadAttribute(device + name);
        if (text.Ok())
            search.Consider(name, text.Value);
        else
            search.Refuse(FailedRead(name, text.Error).Reason);
    }
    return search.Result();
}

TReading IioLocation(
    const std::string& udev, const std::string& device, const std::vector<std::string>& attributes)
{
    // A udev property that is set decides alone: an unknown word is an error, and the kernel's
    // attributes are not consulted.
    if (!udev.empty()) {
        if (const TPlaceWord* w = placeOf(udev, false))
            return TReading::OfText(std::string(w->Place));
        return TReading::Failed(TReadStatus::Invalid,
            "udev ACCEL_LOCATION " + QuoteDeviceText(udev) + " is neither display nor base");
    }
    for (const std::string& name : attributes) {
        const TSysfsText text = ReadAttribute(device + name);
        const bool label = name == "label";
        if (!text.Ok() || text.Value.empty())
            continue;
        if (const TPlaceWord* w = placeOf(text.Value, label))
            return TReading::OfText(std::string(w->Place));
        // A label may hold other text, so an unknown one is passed over and the search goes on. In
        // another attribute an unknown word is Invalid and ends it.
        if (!label)
            return TReading::Failed(TReadStatus::Invalid,
                name + " " + QuoteDeviceText(text.Value) + " is neither display nor base");
    }
    return TReading::Failed(
        TReadStatus::NoData, "no ACCEL_LOCATION from udev, no location or label from the kernel");
}

std::shared_ptr<const TSensorReader> NewVectorReader(
    std::string device, TVectorInit init, std::vector<TIioValue> extras)
{
    return std::make_shared<TVectorReader>(std::move(device), std::move(init), std::move(extras));
}

// udev's text wins over the kernel's attribute, and an unusable one is an error without a
// fallback. `kernelLevel` tells whether the attribute exists, so a device without it gets
// Unavailable instead of a failed read.
TReading IioNearLevel(const std::string& udev, const std::string& device, bool kernelLevel)
{
    std::string where = "udev PROXIMITY_NEAR_LEVEL";
    std::string text = udev;
    if (text.empty()) {
        where = "in_proximity_nearlevel";
        if (!kernelLevel)
            return TReading::Failed(TReadStatus::Unavailable,
                "no near level: no PROXIMITY_NEAR_LEVEL from udev, no in_proximity_nearlevel");
        const TSysfsText attribute = ReadAttribute(device + where);
        if (!attribute.Ok())
            return FailedRead(where, attribute.Error);
        text = attribute.Value;
    }
    TReading level = NumberFromText(text);
    // The level must be above 0 because the hysteresis is a share of it: at 0, plus and minus 10 %
    // would be the same threshold.
    if (!level.Ok() || level.Value <= 0.0)
        return TReading::Failed(
            TReadStatus::Invalid, where + " " + QuoteDeviceText(text) + " is no level above 0");
    return level;
}

std::shared_ptr<const TSensorReader> NewProximityReader(
    std::string device, TIioValue value, TIioValue raw, std::string sysPath, bool kernelLevel)
{
    return std::make_shared<TProximityReader>(
        std::move(device), std::move(value), std::move(raw), std::move(sysPath), kernelLevel);
}

} // namespace System::Sensors::Linux
