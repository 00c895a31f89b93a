#include "gpsd_protocol.h"
#include "gpsd_connection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace System::Sensors::Linux::Gpsd {

namespace {
    using json = nlohmann::json;
    using TProperty = TCustomLocationSensor::TProperty;

    std::optional<json> parseObject(std::string_view line)
    {
        json message = json::parse(line, nullptr, false);
        if (!message.is_object())
            return std::nullopt;
        return message;
    }

    std::string_view stringField(const json& object, const char* key)
    {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return {};
        return it->get_ref<const std::string&>();
    }

    bool hasClass(const json& message, std::string_view name)
    {
        return stringField(message, "class") == name;
    }

    std::optional<TListedDevice> deviceOf(const json& object)
    {
        if (!object.is_object() || stringField(object, "path").empty())
            return std::nullopt;
        return TListedDevice { std::string(stringField(object, "path")),
            std::string(stringField(object, "driver")),
            std::string(stringField(object, "subtype")) };
    }

    // Leaves the devices of `listing` empty and taking no more.
    void flood(TDeviceListing& listing) noexcept
    {
        listing.Devices.clear();
        listing.Flooded = true;
        ++listing.Version;
    }

    void applyList(TDeviceListing& listing, const json& message)
    {
        const auto list = message.find("devices");
        if (list == message.end() || !list->is_array())
            return;
        TDeviceMap fresh;
        for (const json& entry : *list) {
            if (std::optional<TListedDevice> device = deviceOf(entry))
                fresh.insert_or_assign(device->Path, std::move(*device));
            if (fresh.size() > MaxDevices) {
                flood(listing);
                return;
            }
        }
        listing.Devices = std::move(fresh);
        listing.Listed = true;
        ++listing.Version;
    }

    void applyDevice(TDeviceListing& listing, const json& message)
    {
        std::optional<TListedDevice> device = deviceOf(message);
        if (!device)
            return;
        // gpsd announces a closed device as "activated":0, an opened one with its time.
        const auto activated = message.find("activated");
        if (activated != message.end() && activated->is_number()) {
            listing.Version += listing.Devices.erase(device->Path);
            return;
        }
        if (listing.Devices.size() >= MaxDevices && !listing.Devices.contains(device->Path)) {
            flood(listing);
            return;
        }
        listing.Devices.insert_or_assign(device->Path, std::move(*device));
        ++listing.Version;
    }

    constexpr double Unbounded = std::numeric_limits<double>::infinity();

    struct TFieldSource {
        TProperty Property;
        TUnit Unit;
        std::initializer_list<const char*> Keys; // the first one present wins
        const char* What; // for the reason of an Invalid reading
        double Least; // the range of values that can be true
        double Most;
    };

    // TPV fields by property, in the order the sensor reports them. Altitude is above mean
    // sea level; gpsd before 3.20 called that "alt".
    const TFieldSource tpvFields[] = {
        { TProperty::Latitude, TUnit::Degree, { "lat" }, "latitude", -90, 90 },
        { TProperty::Longitude, TUnit::Degree, { "lon" }, "longitude", -180, 180 },
        { TProperty::ErrorRadius, TUnit::Metre, { "eph" }, "error radius", 0, Unbounded },
        { TProperty::Altitude, TUnit::Metre, { "altMSL", "alt" }, "altitude", -Unbounded,
            Unbounded },
        { TProperty::Speed, TUnit::MetrePerSecond, { "speed" }, "speed", -Unbounded, Unbounded },
        { TProperty::TrueHeading, TUnit::Degree, { "track" }, "heading", 0, 360 },
        { TProperty::MagneticHeading, TUnit::Degree, { "magtrack" }, "magnetic heading", 0, 360 },
    };
    static_assert(std::size(tpvFields) == FixFields);

    // Where `property` is in tpvFields, or FixFields for a property no fix has.
    std::size_t fieldIndex(std::uint8_t property) noexcept
    {
        const auto* const found = std::find_if(
            std::begin(tpvFields), std::end(tpvFields), [property](const TFieldSource& f) {
                return static_cast<std::uint8_t>(f.Property) == property;
            });
        return static_cast<std::size_t>(found - std::begin(tpvFields));
    }

    // The value as a reading of `field`: Invalid where it cannot be true.
    TReading checked(const TFieldSource& field, double value)
    {
        if (!std::isfinite(value))
            return TReading::Failed(
                TReadStatus::Invalid, std::string("gpsd gave a ") + field.What + " out of range");
        if (value >= field.Least && value <= field.Most)
            return TReading::Number(value);
        char text[96];
        if (field.Most == Unbounded)
            std::snprintf(
                text, sizeof text, "gpsd gave %s %g, below %g", field.What, value, field.Least);
        else
            std::snprintf(text, sizeof text, "gpsd gave %s %g, outside %g to %g", field.What, value,
                field.Least, field.Most);
        return TReading::Failed(TReadStatus::Invalid, text);
    }

    bool hasFix(const json& tpv)
    {
        const auto mode = tpv.find("mode");
        return mode != tpv.end() && mode->is_number() && mode->get<double>() >= 2;
    }

    TReading fieldOf(const json& tpv, std::size_t index)
    {
        if (!hasFix(tpv) || index >= FixFields)
            return { TReadStatus::NoData };
        const TFieldSource& field = tpvFields[index];
        for (const char* key : field.Keys) {
            const auto value = tpv.find(key);
            if (value != tpv.end() && value->is_number())
                return checked(field, value->get<double>());
        }
        return { TReadStatus::NoData };
    }

    // The device's fix in a TPV report or in a POLL answer's list of them.
    const json* tpvFor(const json& message, std::string_view path)
    {
        if (hasClass(message, "TPV"))
            return stringField(message, "device") == path ? &message : nullptr;
        if (!hasClass(message, "POLL"))
            return nullptr;
        const auto list = message.find("tpv");
        if (list == message.end() || !list->is_array())
            return nullptr;
        for (const json& entry : *list) {
            if (entry.is_object() && hasClass(entry, "TPV") && stringField(entry, "device") == path)
                return &entry;
        }
        return nullptr;
    }
} // namespace

std::string FixRequest(std::string_view path)
{
    return "?WATCH={\"enable\":true,\"json\":true,\"device\":" + json(path).dump() + "};?POLL;\n";
}

bool PathLess(std::string_view a, std::string_view b)
{
    return NaturalLess(a, b);
}

void TDeviceListing::Apply(std::string_view line)
{
    if (Flooded)
        return;
    const std::optional<json> message = parseObject(line);
    if (!message)
        return;
    if (hasClass(*message, "DEVICES"))
        applyList(*this, *message);
    else if (hasClass(*message, "DEVICE"))
        applyDevice(*this, *message);
}

void TDeviceListing::Clear() noexcept
{
    Devices.clear();
    Listed = false;
    Flooded = false;
    ++Version;
}

void TDeviceListing::Forget() noexcept
{
    if (!Devices.empty())
        ++Version;
    Devices.clear();
}

std::vector<TListedDevice> DevicesAfter(const std::vector<std::string_view>& chunks)
{
    TLineBuffer lines;
    TDeviceListing listing;
    for (std::string_view chunk : chunks)
        lines.Feed(chunk, [&listing](std::string_view line) { listing.Apply(line); });
    std::vector<TListedDevice> listed;
    listed.reserve(listing.Devices.size());
    for (auto& [path, device] : listing.Devices)
        listed.push_back(std::move(device));
    return listed;
}

std::span<const TSensorProperty, FixFields> FixProperties() noexcept
{
    static const std::array<TSensorProperty, FixFields> properties = [] {
        std::array<TSensorProperty, FixFields> list {};
        for (std::size_t i = 0; i < FixFields; ++i)
            list[i] = { static_cast<std::uint8_t>(tpvFields[i].Property), tpvFields[i].Unit };
        return list;
    }();
    return properties;
}

std::optional<TReading> FixReading(
    std::string_view line, std::string_view path, std::uint8_t property)
{
    const std::optional<json> message = parseObject(line);
    const json* tpv = message ? tpvFor(*message, path) : nullptr;
    return tpv ? std::optional(fieldOf(*tpv, fieldIndex(property))) : std::nullopt;
}

void TFixReport::Apply(std::string_view line)
{
    const std::optional<json> message = parseObject(line);
    if (!message)
        return;
    answered_ = answered_ || hasClass(*message, "POLL") || hasClass(*message, "TPV");
    const json* tpv = tpvFor(*message, path_);
    if (!tpv)
        return;
    const bool fix = hasFix(*tpv);
    for (std::size_t i = 0; i < FixFields; ++i) {
        TField& field = fields_[i];
        if (field.Settled)
            continue;
        field.Reading = fieldOf(*tpv, i);
        field.Settled = field.Reading->Status != TReadStatus::NoData || !fix;
    }
}

bool TFixReport::Complete() const noexcept
{
    return std::all_of(
        fields_.begin(), fields_.end(), [](const TField& field) { return field.Settled; });
}

std::optional<TReading> TFixReport::Reading(std::uint8_t property) const
{
    const std::size_t index = fieldIndex(property);
    if (index < FixFields && fields_[index].Reading)
        return fields_[index].Reading;
    return answered_ ? std::optional(TReading { TReadStatus::NoData }) : std::nullopt;
}

} // namespace System::Sensors::Linux::Gpsd
