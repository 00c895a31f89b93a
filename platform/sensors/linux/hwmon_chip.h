// The hwmon source's chips as libsensors lists them: what names a chip and its device, where its
// files are, which of a feature's subfeatures the listing needs, and the order of the chips.
// Within the hwmon source only.
#pragma once

#include "hwmon_mapping.h"
#include "hwmon_session.h"

#include "platform/sensors/sensors.h"

#include <sensors/sensors.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux::Hwmon {

struct TChipInfo {
    std::string Name; // libsensors' chip name, "nct6775-isa-0290"
    std::string Device; // the name as its sensors' device, made valid UTF-8
    std::string Directory; // where the chip's attributes are, without the class link
    std::string IdBase; // the stable part of the chip's sensors' UniqueIds
    std::shared_ptr<const TIdentityDetails> Details;
    std::shared_ptr<const TDeviceRecord> Record; // shared by the chip's sensors
    // The thermal zones whose temperatures the chip lists, temp1 first: the kernel gives
    // all zones of a type one hwmon device, below the first of them.
    std::vector<std::string> TripZones;
};

TChipInfo chipInfo(const sensors_chip_name& chip);
std::string featureLabel(const sensors_chip_name& chip, const sensors_feature& feature);
void findListed(const sensors_chip_name& chip, const sensors_feature& feature,
    const THwmonFeatureMapping& mapping, TValueSlot& slot);
void findFanFiles(const sensors_chip_name& chip, const std::string& directory,
    const sensors_feature& feature, TValueSlot& slot);

// What libsensors' chip search compares: it answers every call on a chip with the first
// chip of that key, so the later ones of one key read their own files (TValueSlot::Own).
struct TChipKey {
    std::string_view Prefix;
    short BusType;
    short BusNr;
    int Addr;
    bool operator==(const TChipKey&) const = default;
};
struct TChipKeyHash {
    std::size_t operator()(const TChipKey& k) const noexcept
    {
        std::size_t h = std::hash<std::string_view> {}(k.Prefix);
        for (const auto part : { std::size_t(std::uint16_t(k.BusType)),
                 std::size_t(std::uint16_t(k.BusNr)), std::size_t(std::uint32_t(k.Addr)) })
            h = h * 1000003u ^ part;
        return h;
    }
};

inline TChipKey chipKey(const sensors_chip_name& chip)
{
    return { chip.prefix ? chip.prefix : "", chip.bus.type, chip.bus.nr, chip.addr };
}

// The detected chips in the order of their hwmon devices (hwmonN), naturally.
std::vector<const sensors_chip_name*> detectedChips();

} // namespace System::Sensors::Linux::Hwmon
