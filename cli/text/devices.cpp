/*
 * Groups sensors into devices by the shape of their unique ids, then gives each group a heading
 * and each sensor a short label. Grouping runs first, in order of first appearance, and records
 * members as indexes into the given keys; labelling follows those indexes back to the names and
 * types. Chips, device nodes and lone sensors each have their own labelling rule. A chip's heading
 * also yields its adapter, found by matching the end of the chip name against a table of buses.
 */
#include "devices.h"

#include "text.h"

#include <algorithm>
#include <map>

namespace sensorscope::cli {

namespace {
    enum class TIdShape : std::uint8_t {
        Chip, // a hwmon feature: "<chip's path>/<prefix>:<feature>", maybe "#2" after it
        Node, // a channel of a device node: "<sysfs path>#<channel>"
        Own, // anything else: the sensor is its own device
    };

    // Key is the part that the sensors of one device share, and Channel names the sensor within
    // it. For Own, Key is the whole id and Channel is empty. Both are views into the id, so they
    // must not outlive its text.
    struct TIdParts {
        TIdShape Shape = TIdShape::Own;
        std::string_view Key;
        std::string_view Channel;
    };

    bool allDigits(std::string_view text) noexcept
    {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    }

    TIdParts splitId(std::string_view id) noexcept
    {
        // Only the text after the last slash is searched, so a ':' or '#' in a directory name
        // cannot split the id. An id without a slash is Own.
        const std::size_t slash = id.rfind('/');
        if (slash == std::string_view::npos)
            return { TIdShape::Own, id, {} };
        std::string_view tail = id.substr(slash + 1);
        if (const std::size_t hash = tail.rfind('#'); hash != std::string_view::npos) {
            // Two features of one name on one chip are told apart by "#2", "#3".
            if (!allDigits(tail.substr(hash + 1)))
                return { TIdShape::Node, id.substr(0, slash + 1 + hash), tail.substr(hash + 1) };
            // A numeric suffix is no channel: "/a/chip:temp1#2" goes on as "chip:temp1" and joins
            // the group "/a/chip" with channel "temp1". If no colon follows from this, the id ends
            // up as Own.
            tail = tail.substr(0, hash);
        }
        if (const std::size_t colon = tail.rfind(':'); colon != std::string_view::npos)
            return { TIdShape::Chip, id.substr(0, slash + 1 + colon), tail.substr(colon + 1) };
        return { TIdShape::Own, id, {} };
    }

    // The longest run of whole words that is every name or begins it, short of one that all the
    // names are.
    std::string_view sharedWords(const std::vector<std::string_view>& names) noexcept
    {
        // Drops the last word. A single word becomes empty, which ends the shrinking loop below.
        const auto cut = [](std::string_view text) {
            const std::size_t space = text.rfind(' ');
            return space == std::string_view::npos ? std::string_view() : text.substr(0, space);
        };
        // The space after the words is required, so "Lid" does not head "Lidar Range".
        const auto heads = [](std::string_view name, std::string_view words) {
            return name == words
                || (name.starts_with(words) && name.size() > words.size()
                    && name[words.size()] == ' ');
        };
        // Needs at least one name. The first name loses words from its end until it heads every
        // other: "Pad Touch X" and "Pad Touch Y" leave "Pad Touch".
        std::string_view shared = names.front();
        for (const std::string_view name : names) {
            while (!shared.empty() && !heads(name, shared))
                shared = cut(shared);
        }
        // If all the names are equal, one more word is given up so that it can serve as a label:
        // two sensors named "Pad X" share "Pad".
        const bool allAreIt = std::all_of(
            names.begin(), names.end(), [shared](std::string_view name) { return name == shared; });
        return allAreIt ? cut(shared) : shared;
    }

    std::string afterPrefix(std::string_view name, std::string_view prefix)
    {
        // The extra 1 skips the space after the prefix. The cap keeps substr from throwing when
        // the name is no longer than the prefix.
        return std::string(name.substr(std::min(name.size(), prefix.size() + 1)));
    }

    void labelChip(TDeviceGroup& group, const std::vector<TSensorKey>& keys)
    {
        // The first word of the first member's name is taken as the chip's name for the whole
        // group, and the rest of each name as that sensor's label.
        const std::string_view first = keys[group.Members.front()].Name;
        group.Heading = std::string(first.substr(0, first.find(' ')));
        group.Adapter = AdapterOf(group.Heading);
        for (const std::size_t member : group.Members) {
            const std::string_view name = keys[member].Name;
            // A name of a single word leaves nothing for a label, so the channel from the id is
            // used.
            const std::size_t space = name.find(' ');
            group.Labels.push_back(space == std::string_view::npos
                    ? std::string(splitId(keys[member].UniqueId).Channel)
                    : std::string(name.substr(space + 1)));
        }
    }

    // A node's sensors are named "<device> <channel>"; a node of one sensor may be named as
    // its device alone ("Lid Switch"), and the sensor is then labelled by its type.
    void labelNode(TDeviceGroup& group, const std::vector<TSensorKey>& keys)
    {
        std::vector<std::string_view> names;
        for (const std::size_t member : group.Members)
            names.push_back(keys[member].Name);
        // Shared words need at least two names. A lone sensor's heading is instead sought by
        // removing its channel from the end of its name.
        std::string_view heading = names.size() > 1 ? sharedWords(names) : std::string_view();
        if (names.size() == 1) {
            const std::string_view channel = splitId(keys[group.Members.front()].UniqueId).Channel;
            const std::string_view name = names.front();
            // The length test comes first: it leaves at least one character for the device and
            // keeps the index in range. "Lid Switch state" with channel "state" gives "Lid
            // Switch".
            if (name.size() > channel.size() + 1 && name.ends_with(channel)
                && name[name.size() - channel.size() - 1] == ' ')
                heading = name.substr(0, name.size() - channel.size() - 1);
        }
        if (heading.empty() && names.size() == 1) {
            group.Heading = std::string(names.front());
            const TSensorKey& key = keys[group.Members.front()];
            group.Labels.emplace_back(key.Type.empty() ? splitId(key.UniqueId).Channel : key.Type);
            return;
        }
        group.Heading = std::string(heading);
        // Labels are added in the order of Members, so the two lists correspond by position.
        for (std::size_t m = 0; m < names.size(); ++m) {
            const TSensorKey& key = keys[group.Members[m]];
            // A name equal to the heading would leave an empty label, so the sensor's type is
            // used, or its channel where it has no type.
            if (!heading.empty() && names[m] == heading)
                group.Labels.emplace_back(
                    key.Type.empty() ? splitId(key.UniqueId).Channel : key.Type);
            else
                group.Labels.push_back(
                    heading.empty() ? std::string(names[m]) : afterPrefix(names[m], heading));
        }
        // Several names with no word in common keep their full names as labels, and the last
        // segment of the key becomes the heading: "/a/event3" gives "event3".
        if (group.Heading.empty())
            group.Heading = group.Key.substr(group.Key.rfind('/') + 1);
    }

    void labelOwn(TDeviceGroup& group, const std::vector<TSensorKey>& keys)
    {
        const TSensorKey& key = keys[group.Members.front()];
        group.Heading = std::string(key.Name.empty() ? key.UniqueId : key.Name);
        group.Labels.emplace_back(key.Type.empty() ? std::string_view("value") : key.Type);
    }
} // namespace

std::vector<TDeviceGroup> GroupDevices(const std::vector<TSensorKey>& keys)
{
    std::vector<TDeviceGroup> groups;
    // Runs parallel to `groups`; a push to one needs a push to the other.
    std::vector<TIdShape> shapes;
    // Holds views of the ids in `keys`, not copies. The shape is part of the map key, so a chip
    // and a node with the same path text stay separate groups.
    std::map<std::pair<TIdShape, std::string_view>, std::size_t> byKey;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TIdParts parts = splitId(keys[i].UniqueId);
        // Each sensor without a device part is a device of its own, even where ids repeat.
        const auto [at, added] = parts.Shape == TIdShape::Own
            ? std::pair { byKey.end(), true }
            : byKey.try_emplace({ parts.Shape, parts.Key }, groups.size());
        // try_emplace stored groups.size() before this push, which is exactly the index that the
        // new group now gets.
        if (added) {
            groups.push_back({ std::string(parts.Key), {}, {}, {}, {} });
            shapes.push_back(parts.Shape);
        }
        // For an Own sensor `at` is the end iterator and must not be read; `added` is true there,
        // so the last group is taken.
        groups[added ? groups.size() - 1 : at->second].Members.push_back(i);
    }
    // Labelling waits until every group is complete, because a node's heading depends on the names
    // of all its members.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        switch (shapes[g]) {
        case TIdShape::Chip:
            labelChip(groups[g], keys);
            break;
        case TIdShape::Node:
            labelNode(groups[g], keys);
            break;
        case TIdShape::Own:
            labelOwn(groups[g], keys);
            break;
        }
    }
    return groups;
}

namespace {
    struct TBusWords {
        std::string_view Bus; // as the chip name writes it
        std::size_t Fields; // the numbers after it: an address, or a bus number and an address
        std::string_view Adapter;
    };

    // libsensors' names for the adapters of every bus but I2C, whose adapters have names of
    // their own that only sysfs knows.
    constexpr TBusWords BusWords[] = {
        { "isa", 1, "ISA adapter" },
        { "pci", 1, "PCI adapter" },
        { "virtual", 1, "Virtual device" },
        { "acpi", 1, "ACPI interface" },
        { "mdio", 1, "MDIO adapter" },
        { "spi", 2, "SPI adapter" },
        { "hid", 2, "HID adapter" },
        { "scsi", 2, "SCSI adapter" },
        { "i2c", 2, "I2C adapter" },
    };
} // namespace

std::string AdapterOf(std::string_view chipName)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t dash = chipName.find('-', start);
        // After the last dash the count is very large, and substr then takes the rest.
        // "nct6775-isa-0290" gives "nct6775", "isa" and "0290".
        fields.push_back(chipName.substr(start, dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    for (const TBusWords& words : BusWords) {
        // The bus word is located from the end, so dashes in the chip's prefix do no harm. The 2
        // stands for the bus word and at least one field before it: with 3 fields and 1 number,
        // "isa" is expected at index 1.
        if (fields.size() < words.Fields + 2
            || fields[fields.size() - words.Fields - 1] != words.Bus)
            continue;
        // The bus number is the field before the address: "lm75-i2c-0-48" gives "I2C adapter
        // i2c-0".
        if (words.Bus == "i2c")
            return Concat({ words.Adapter, " i2c-", fields[fields.size() - 2] });
        return std::string(words.Adapter);
    }
    // A name that fits no bus gives an empty adapter.
    return {};
}

} // namespace sensorscope::cli
