// IIO devices: one sensor per channel type of a device (axes grouped), per indexed channel, or
// per device for light and heading channels, as the table of iio_mapping.h maps them.
#include "iio_channel.h"
#include "iio_mapping.h"
#include "iio_readers.h"
#include "linux_sensor.h"
#include "sources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace System::Sensors::Linux {

namespace {
    using namespace Iio;
    using namespace Properties;

    // Entry i here belongs to extra reading i of the sensor: buildActivity appends to both lists
    // together, and ReadExtra relies on the shared index.
    struct Activity {
        std::string Modifier;
        TIioValue Confidence;
    };

    // An activity detector: the confidence of each activity (in percent) as an extra reading, and
    // Motion, 1 when a way of moving is the likeliest activity.
    class ActivityReader final : public TDeviceReader<Activity> {
    public:
        using TDeviceReader::TDeviceReader;
        // Takes the highest confidence among the moving activities and the highest among the rest,
        // and compares the two. With moving ones at 60 and 30 and another at 50 it compares 60
        // with 50 and gives 1; a tie gives 0. One confidence that cannot be read fails the whole
        // reading, since the missing one might have been the highest.
        TReading Read(std::uint8_t property) const override
        {
            if (property != ord(Motion::Motion))
                return {};
            if (parts().empty())
                return TReading::Failed(TReadStatus::Unavailable, "the device names no activity");
            double moving = 0.0;
            double other = 0.0;
            for (const Activity& a : parts()) {
                const TReading confidence = confidenceOf(a);
                if (!confidence.Ok())
                    return confidence;
                double& highest = IsMovingActivity(a.Modifier) ? moving : other;
                highest = std::max(highest, confidence.Value);
            }
            return TReading::Number(moving > other ? 1.0 : 0.0);
        }
        TReading ReadExtra(std::size_t index) const override
        {
            return index < parts().size() ? confidenceOf(parts()[index]) : TReading {};
        }

    private:
        TReading confidenceOf(const Activity& a) const
        {
            TReading reading = ReadIioValue(device(), a.Confidence);
            // The range test is negated rather than written as two outside tests so that NaN, for
            // which both comparisons are false, is refused too.
            if (reading.Ok() && !(reading.Value >= 0.0 && reading.Value <= 100.0))
                return TReading::Failed(TReadStatus::Invalid,
                    MakeValidUtf8(a.Modifier) + " confidence must be 0..100 %, the device gives "
                        + ReasonNumber(reading.Value));
            return reading;
        }
    };

    // Mapping points at the row findRow returned for the attribute and is not owned. Channels of
    // one group may have different rows, so units and factors are taken from the channel's row,
    // not from the group's.
    struct Channel {
        TIioAttribute Attribute;
        const Row* Mapping;
    };

    // Becomes one sensor. Mapping is the row of the channel that opened the group and decides its
    // category, type and axes. Channels is not empty, because Add puts a channel in right after
    // making the group; callers use front() on the strength of that.
    struct Group {
        std::string Key;
        const Row* Mapping;
        std::vector<Channel> Channels;
    };

    // The names of a device's attributes, viewing its directory list.
    using TNameSet = std::unordered_set<std::string_view>;

    std::string joined(std::initializer_list<std::string_view> parts)
    {
        std::string s;
        for (std::string_view p : parts)
            s.append(p);
        return s;
    }

    // The most specific attribute the device has for `a`'s `info` (scale, offset): the
    // channel's own, its index's, its type's, the direction's, the device's; or "".
    std::string describing(const TNameSet& names, const TIioAttribute& a, std::string_view info)
    {
        // Channel type voltage with index 0 and no modifier, asked for scale, tries
        // in_voltage0_scale, in_voltage_scale, in_scale and scale.
        const std::string_view dir = a.Output ? "out_" : "in_";
        std::string candidate;
        const auto has = [&](std::initializer_list<std::string_view> parts) {
            candidate.clear();
            for (std::string_view p : parts)
                candidate.append(p);
            return names.contains(candidate);
        };
        // The tests stop at the first hit, so candidate still holds the matching name when it is
        // returned. An empty modifier is skipped because it would build a name with a doubled
        // underscore; an empty index, because it would repeat the type's name.
        if ((!a.Modifier.empty() && has({ dir, a.Type, a.Index, "_", a.Modifier, "_", info }))
            || (!a.Index.empty() && has({ dir, a.Type, a.Index, "_", info }))
            || has({ dir, a.Type, "_", info }) || has({ dir, info }) || has({ info }))
            return std::string(candidate); // a copy of its own size: the sensor keeps it
        return {};
    }

    // The groups of one device as its channels are added, each group and each channel found
    // by its name in constant time: a device may have tens of thousands of channels.
    class TGrouping {
    public:
        // The key is the family plus the channel's index, so family accel with index 1 goes to
        // accel1 and without an index to accel. A row marked PerDevice leaves the index out, which
        // gathers all of the family's channels into one group. Groups keep the order in which
        // their first channel was added.
        void Add(TIioAttribute attribute, const Row* mapping)
        {
            std::string key(mapping->Family);
            if (!mapping->PerDevice)
                key.append(attribute.Index);
            // The map copies key, so it can still be moved into the group below. The stored value
            // is the position the new group is about to take.
            const auto [group, newGroup] = groupIndex_.try_emplace(key, groups_.size());
            if (newGroup) {
                groups_.push_back(Group { std::move(key), mapping, {} });
                // channelIndex_ must grow with groups_, as both are addressed by the same group
                // number.
                channelIndex_.emplace_back();
            }
            std::vector<Channel>& channels = groups_[group->second].Channels;
            // The channel's name is taken before attribute is moved below; the stored value is its
            // position in the group's Channels.
            const auto [channel, newChannel]
                = channelIndex_[group->second].try_emplace(attribute.Channel(), channels.size());
            if (newChannel)
                channels.push_back({ std::move(attribute), mapping });
            else if (channels[channel->second].Attribute.Info == "raw")
                channels[channel->second].Attribute = std::move(attribute); // a computed value wins
        }

        [[nodiscard]] const std::vector<Group>& Groups() const noexcept { return groups_; }

    private:
        // The maps hold positions rather than pointers, because growing the vectors moves their
        // elements.
        std::vector<Group> groups_;
        std::unordered_map<std::string, std::size_t> groupIndex_;
        std::vector<std::unordered_map<std::string, std::size_t>> channelIndex_; // by group
    };

    // A row whose first axis is NoProperty counts as having no axes, and its channels give the
    // row's single property whatever their modifier. On a row with axes, a modifier that is no
    // axis gives NoProperty, and buildValues then leaves the channel out.
    std::uint8_t propertyOf(const Channel& c) noexcept
    {
        const int axis = axisOf(c.Attribute.Modifier);
        if (axis >= 0 && c.Mapping->Axes[0] != NoProperty)
            return c.Mapping->Axes[static_cast<std::size_t>(axis)];
        if (c.Attribute.Modifier.empty() || c.Mapping->Axes[0] == NoProperty)
            return c.Mapping->Property;
        return NoProperty;
    }

    // Counts the distinct axes present and picks the type for that many: x and y give Types[1],
    // all three Types[2]. A group without axes is treated like one with a single axis and gets
    // Types[0].
    std::uint8_t sensorTypeOf(const Group& g) noexcept
    {
        std::array<bool, 3> seen {};
        for (const Channel& c : g.Channels) {
            if (const int axis = axisOf(c.Attribute.Modifier); axis >= 0)
                seen[static_cast<std::size_t>(axis)] = true;
        }
        const auto count = std::count(seen.begin(), seen.end(), true);
        return g.Mapping->Types[static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 1) - 1)];
    }

    bool isHumanPresenceDevice(const std::string& sysPath, std::string_view driver) noexcept
    {
        constexpr std::string_view presence = "HID-SENSOR-200011";
        // The slash ties the match to the start of a path component, so the text in the middle of
        // a name does not count.
        return driver.starts_with(presence)
            || sysPath.find("/" + std::string(presence)) != std::string::npos;
    }

    // What the driver calls the channel (in_voltage0_label), else the group's own name.
    std::string channelLabel(const TDevice& device, const Group& g, const TNameSet& names)
    {
        const TIioAttribute& a = g.Channels.front().Attribute;
        const std::string name = joined({ a.Output ? "out_" : "in_", a.Type, a.Index, "_label" });
        // A PerDevice group may hold channels of several types, so the label of its first channel
        // would not describe the whole sensor.
        if (g.Mapping->PerDevice || !names.contains(name))
            return g.Key;
        std::string label = device.Label(name);
        return label.empty() ? g.Key : label;
    }

    // The kernel writes a quaternion's four values into one attribute as x, y, z, w.
    constexpr std::string_view quaternionModifier = "quaternion";
    // The number is the position within the attribute, the order of the rows that of the extra
    // readings: W is shown first although it is stored last.
    constexpr std::array<std::pair<std::string_view, int>, 4> quaternionParts { {
        { "QuaternionW", 3 },
        { "QuaternionX", 0 },
        { "QuaternionY", 1 },
        { "QuaternionZ", 2 },
    } };
    // The HID hinge's driver passes on the degrees its firmware reports, not radians.
    constexpr std::string_view hingeDriver = "hinge";

    // The families whose vectors a mount matrix turns into the device's frame.
    constexpr std::array<std::string_view, 5> vectorFamilies { "accel", "accel_linear", "gravity",
        "anglvel", "magn" };
    constexpr std::string_view accelerometerFamily = "accel";

    // One sensor of a group as it is put together from its channels.
    class TSensorBuilder {
    public:
        // Keeps references to all arguments but presence, so these must outlive the builder.
        // discover makes each builder as a temporary and calls Build in the same statement.
        TSensorBuilder(const TDevice& device, const std::string& driver,
            const std::shared_ptr<const TDeviceRecord>& record, bool presence, const Group& g,
            const TNameSet& names)
            : device_(device)
            , driver_(driver)
            , record_(record)
            , presence_(presence)
            , group_(g)
            , names_(names)
        { }

        // Can be called once per builder, as it moves the collected state into the sensor.
        // Properties, extras and the reader must be in init_ before CreateKindSensor takes it. For
        // a presence device the table's category and type are overridden, and an activity channel
        // goes through buildValues like any other.
        std::shared_ptr<TCustomSensor> Build()
        {
            std::string label = channelLabel(device_, group_, names_);
            init_.Identity = DeviceIdentity(device_, driver_ + " " + label, group_.Key);
            init_.Identity.Label = std::move(label);
            init_.Device = record_;
            TSensorCategory category = group_.Mapping->Category;
            init_.SensorType = sensorTypeOf(group_);
            if (presence_) {
                category = TSensorCategory::Biometric;
                init_.SensorType = ord(TBiometricSensorType::HumanPresence);
            }
            if (!presence_ && group_.Mapping->Type == activityType)
                buildActivity();
            else
                buildValues();
            return CreateKindSensor(category, std::move(init_));
        }

    private:
        // Scale and offset are looked up for raw attributes alone; a computed value is left
        // without either path. The two are searched for separately, so a channel may have its own
        // scale and share the offset of its type.
        TIioValue valueOf(const Channel& c, std::uint8_t property, double factor) const
        {
            const TIioAttribute& a = c.Attribute;
            const bool raw = a.Info == "raw";
            const auto pathOf = [&](std::string_view info) {
                return raw ? describing(names_, a, info) : std::string();
            };
            return TIioValue { .Path
                = joined({ a.Output ? "out_" : "in_", a.Channel(), "_", a.Info }),
                .ScalePath = pathOf("scale"),
                .OffsetPath = pathOf("offset"),
                .Factor = factor,
                .Property = property,
                .Raw = raw };
        }

        [[nodiscard]] std::string devicePath() const { return device_.AttributePath(""); }

        void buildActivity()
        {
            // Motion is listed even if no activity below is kept; the reader then reports it as
            // unavailable.
            init_.Properties.push_back({ ord(Motion::Motion), TUnit::None });
            std::vector<Activity> activities;
            for (const Channel& c : group_.Channels) {
                std::string name = ActivityReadingName(c.Attribute.Modifier);
                // A skipped activity is left out of both lists, so it has no part in Motion
                // either. Of two with the same reading name, the first is kept.
                if (name.empty() || hasExtra(name))
                    continue;
                init_.Extras.push_back({ std::move(name), c.Mapping->Unit });
                activities.push_back({ c.Attribute.Modifier, valueOf(c, NoProperty, 1.0) });
            }
            init_.Reader = std::make_shared<ActivityReader>(devicePath(), std::move(activities));
        }

        [[nodiscard]] bool hasExtra(const std::string& name) const
        {
            return std::any_of(init_.Extras.begin(), init_.Extras.end(),
                [&](const TExtraReading& e) { return e.Name == name; });
        }

        // The channel as extra readings, where the kind has no property for it.
        bool addExtras(const Channel& c)
        {
            // On a presence device the channel has to reach buildValues as the HumanPresence
            // property, so it must not be consumed here.
            if (presence_)
                return false;
            // One attribute becomes four extras that share its path and differ in the element they
            // pick.
            if (c.Attribute.Type == "rot" && c.Attribute.Modifier == quaternionModifier) {
                for (const auto& [name, element] : quaternionParts) {
                    TIioValue v = valueOf(c, NoProperty, 1.0);
                    v.NeedsScale = true;
                    v.Element = element;
                    v.Elements = static_cast<int>(quaternionParts.size());
                    addExtra(std::string(name), TUnit::None, std::move(v));
                }
                return true;
            }
            const ExtraRow* row = extraRowOf(c.Attribute);
            // An intensity channel that stands in for illuminance is refused here although the
            // table may have a row for it, so that buildValues can make it the Lux property.
            if (row == nullptr || lightFromIntensity(c))
                return false;
            // The row's factor is passed over for this driver, since its values are in degrees
            // already and would be converted a second time.
            const bool hinge = row->Type == "angl" && driver_ == hingeDriver;
            TIioValue v = valueOf(c, NoProperty, hinge ? 1.0 : row->Factor);
            v.NeedsScale = row->NeedsScale;
            addExtra(row->Modifier == byModifier
                    ? ModifiedReadingName(c.Attribute.Modifier, row->Name)
                    : std::string(row->Name),
                row->Unit, std::move(v));
            // Also true where addExtra dropped a duplicate name: the channel is dealt with and
            // must not turn into a property.
            return true;
        }

        // Adds to init_.Extras and extras_ together, because extra reading i is answered by
        // extras_[i]. Extras that a special reader answers itself go into init_.Extras alone and
        // must therefore come after all of these.
        void addExtra(std::string name, TUnit unit, TIioValue v)
        {
            if (hasExtra(name))
                return;
            init_.Extras.push_back({ std::move(name), unit });
            extras_.push_back(std::move(v));
        }

        // Light from in_intensity_both, where the device has no illuminance channel.
        [[nodiscard]] bool lightFromIntensity(const Channel& c) const
        {
            return group_.Mapping->Family == "light" && c.Attribute.Type == "intensity"
                && c.Attribute.Modifier == "both"
                && std::none_of(group_.Channels.begin(), group_.Channels.end(),
                    [](const Channel& o) { return o.Attribute.Type == "illuminance"; });
        }

        // Each channel becomes extra readings, a property or nothing. A property is taken once, by
        // the first channel that gives it; on a presence device every channel maps to
        // HumanPresence, so the group's first channel is the one read.
        void buildValues()
        {
            for (const Channel& c : group_.Channels) {
                if (addExtras(c))
                    continue;
                std::uint8_t property = presence_ ? ord(Biometric::HumanPresence) : propertyOf(c);
                TUnit unit = presence_ ? TUnit::None : c.Mapping->Unit;
                if (!presence_ && lightFromIntensity(c)) {
                    property = ord(Light::Lux);
                    unit = TUnit::Lux;
                }
                if (property == NoProperty
                    || std::any_of(values_.begin(), values_.end(),
                        [&](const TIioValue& v) { return v.Property == property; }))
                    continue;
                init_.Properties.push_back({ property, unit });
                // The table's factor belongs to the quantity the row describes, so a presence
                // value is taken with factor 1.
                values_.push_back(valueOf(c, property, presence_ ? 1.0 : c.Mapping->Factor));
            }
            // Sorting the properties alone is harmless: values carry their Property and are found
            // by it, not by position.
            std::sort(init_.Properties.begin(), init_.Properties.end(),
                [](const TSensorProperty& a, const TSensorProperty& b) {
                    return a.Ordinal < b.Ordinal;
                });
            // Must come last, as it moves values_ and extras_ away and may append further extras.
            init_.Reader = reader();
        }

        [[nodiscard]] bool isVector() const noexcept
        {
            return !presence_
                && std::find(vectorFamilies.begin(), vectorFamilies.end(), group_.Mapping->Family)
                != vectorFamilies.end();
        }

        std::shared_ptr<const TSensorReader> reader()
        {
            if (isVector())
                return vectorReader();
            // Near has to be extra reading 0 of the proximity reader, hence the demand for no
            // other extras. With several values or with extras, the plain reader below serves the
            // sensor without Near.
            if (!presence_ && group_.Mapping->Type == "proximity" && values_.size() == 1
                && extras_.empty()) {
                init_.Extras.push_back({ "Near", TUnit::None });
                // Copied before the original is moved below. The near level is compared with the
                // attribute's own number, so the copy drops the raw handling and the factor.
                TIioValue raw = values_.front();
                raw.Raw = false;
                raw.Factor = 1.0;
                return NewProximityReader(devicePath(), std::move(values_.front()), std::move(raw),
                    device_.SysPath(), names_.contains("in_proximity_nearlevel"));
            }
            return std::make_shared<TIioReader>(
                devicePath(), std::move(values_), std::move(extras_));
        }

        std::shared_ptr<const TSensorReader> vectorReader()
        {
            TVectorInit v;
            const auto& axes = group_.Mapping->Axes;
            // Puts each value in the slot of its axis, whatever order the channels came in: a
            // device with z alone fills slot 2 and leaves 0 and 1 empty.
            for (TIioValue& value : values_) {
                const auto at = std::find(axes.begin(), axes.end(), value.Property);
                if (at != axes.end())
                    v.Axes[static_cast<std::size_t>(at - axes.begin())] = std::move(value);
            }
            // Turning a vector mixes its components, so with one axis missing the others cannot be
            // turned, and no matrix attributes are collected below.
            v.Turned = std::all_of(v.Axes.begin(), v.Axes.end(), [](const auto& a) { return a; });
            const std::string_view type = group_.Channels.front().Attribute.Type;
            // The order matters, since FindIioFrame takes the first candidate that is a rotation:
            // the type's own matrix goes before the device's.
            for (std::string name : { joined({ "in_", type, "_mount_matrix" }),
                     std::string("mount_matrix"), std::string("in_mount_matrix") }) {
                if (v.Turned && names_.contains(name))
                    v.MatrixAttributes.push_back(std::move(name));
            }
            // Linear acceleration and gravity are turned as well but have families of their own,
            // so they get neither Orientation nor Location.
            if (group_.Mapping->Family == accelerometerFamily) {
                v.Orientation = true;
                // These two follow the extras already added, in this order, as the vector reader
                // expects: with one extra before them they are readings 1 and 2.
                init_.Extras.push_back({ "Orientation", TUnit::None });
                init_.Extras.push_back({ "Location", TUnit::None });
                for (const char* name : { "location", "label" }) {
                    if (names_.contains(name))
                        v.LocationAttributes.emplace_back(name);
                }
            }
            return NewVectorReader(devicePath(), std::move(v), std::move(extras_));
        }

        const TDevice& device_;
        const std::string& driver_;
        const std::shared_ptr<const TDeviceRecord>& record_;
        bool presence_;
        const Group& group_;
        const TNameSet& names_;
        TSensorInit init_;
        std::vector<TIioValue> values_;
        std::vector<TIioValue> extras_;
    };

    // Parses the attribute names of the device's directory, groups those the table maps, and
    // builds one sensor per group. A directory that cannot be read, or one without a mapped
    // channel, adds no sensor.
    void discover(const TDevice& device, TSensorArray& sensors)
    {
        TSysfsList list = ReadDirectory(device.SysPath());
        if (!list.Ok())
            return;
        // A directory listing has no dependable order. Sorting fixes the order of the sensors, the
        // channel at the front of each group and which of two duplicates is kept.
        std::sort(list.Names.begin(), list.Names.end(), NaturalLess);
        TGrouping grouping;
        for (const std::string& name : list.Names) {
            std::optional<TIioAttribute> attribute = ParseIioAttribute(name);
            if (!attribute || !attribute->DefinesChannel())
                continue;
            if (const Row* mapping = findRow(*attribute))
                grouping.Add(std::move(*attribute), mapping);
        }
        const std::vector<Group>& groups = grouping.Groups();
        // Leaves before the driver's name and the udev record are looked up, which a device
        // without sensors does not need.
        if (groups.empty())
            return;
        // The set views the strings in list, so it is made after the sort, which moves them, and
        // list must stay unchanged while the builders run.
        const TNameSet names(list.Names.begin(), list.Names.end());
        std::string driver = device.Label("name");
        if (driver.empty())
            driver = device.SysName();
        const bool presence = isHumanPresenceDevice(device.SysPath(), driver);
        // One record, shared by all sensors of the device.
        const std::shared_ptr<const TDeviceRecord> record
            = UdevDeviceRecord(device, driver, TDeviceKeying::Path);
        for (const Group& g : groups)
            sensors.push_back(TSensorBuilder(device, driver, record, presence, g, names).Build());
    }
} // namespace

const TUdevSourceUnit IioSourceUnit { "iio", "iio", &discover };

} // namespace System::Sensors::Linux
