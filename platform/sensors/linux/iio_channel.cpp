/*
 * Splits the name of an IIO channel attribute into direction, type, index, modifier and info, and
 * builds reading names from modifiers. The parser works through one string_view from the left: the
 * direction, type and index steps each cut off what they matched, so their order is fixed, and the
 * remainder is matched from its end against the info elements. A name that fails at one of these
 * steps gives nothing rather than a partly filled attribute. No state is kept between calls, and
 * the attribute returned owns copies of its parts.
 */
#include "iio_channel.h"

#include <algorithm>
#include <array>

namespace System::Sensors::Linux {

namespace {
    // The channel types of the kernel's iio_chan_type_name_spec.
    constexpr std::array<std::string_view, 41> channelTypes {
        "voltage",
        "current",
        "power",
        "accel",
        "anglvel",
        "magn",
        "illuminance",
        "intensity",
        "proximity",
        "temp",
        "incli",
        "rot",
        "angl",
        "timestamp",
        "capacitance",
        "altvoltage",
        "cct",
        "pressure",
        "humidityrelative",
        "activity",
        "steps",
        "energy",
        "distance",
        "velocity",
        "concentration",
        "resistance",
        "ph",
        "uvindex",
        "electricalconductivity",
        "count",
        "index",
        "gravity",
        "positionrelative",
        "phase",
        "massconcentration",
        "deltaangl",
        "deltavelocity",
        "colortemp",
        "chromaticity",
        "attention",
        "altcurrent",
    };

    // Info elements that end in another one come first, so that "mean_raw" is not read as a
    // modifier "mean" with the info "raw".
    constexpr std::array<std::string_view, 9> infoElements {
        "quadrature_correction_raw",
        "mean_raw",
        "peak_raw",
        "peak_scale",
        "raw",
        "input",
        "processed",
        "scale",
        "offset",
    };

    bool isDigit(char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    bool isLower(char c) noexcept
    {
        return c >= 'a' && c <= 'z';
    }

    bool isAlphanumeric(char c) noexcept
    {
        return isDigit(c) || isLower(c) || (c >= 'A' && c <= 'Z');
    }

    // The kernel's activity modifiers (IIO_MOD_WALKING, ...) that mean the wearer moves.
    constexpr std::array<std::string_view, 3> movingActivities { "walking", "jogging", "running" };

    // Keeps a type from matching the start of a longer word: in "anglvel_x_raw" the type "angl" is
    // followed by 'v', which is no boundary, so only "anglvel" is taken.
    bool boundary(std::string_view rest) noexcept
    {
        return rest.empty() || rest.front() == '_' || rest.front() == '-' || isDigit(rest.front());
    }

    // The longest channel type that `text` starts with, followed by a boundary.
    std::string_view takeType(std::string_view& text) noexcept
    {
        std::string_view best;
        if (text.empty())
            return best;
        for (std::string_view type : channelTypes) {
            // The first byte rules out most types before a comparison of the whole.
            if (type.front() == text.front() && type.size() > best.size() && text.starts_with(type)
                && boundary(text.substr(type.size())))
                best = type;
        }
        // Without a match `best` is empty, so `text` stays as it was and the caller sees an empty
        // type.
        text.remove_prefix(best.size());
        return best;
    }

    std::string_view takeDigits(std::string_view& text) noexcept
    {
        std::size_t n = 0;
        while (n < text.size() && isDigit(text[n]))
            ++n;
        const std::string_view digits = text.substr(0, n);
        text.remove_prefix(n);
        return digits;
    }

    // The channel index with its differential partner ("0-voltage1"), or nothing if malformed.
    std::optional<std::string> takeIndex(std::string_view& text)
    {
        std::string index(takeDigits(text));
        if (index.empty() || !text.starts_with('-'))
            return index;
        // The partner is read from a copy, so `text` moves past the pair only once both its type
        // and its number are there: "0-voltage1_raw" gives "0-voltage1" and leaves "_raw".
        std::string_view rest = text.substr(1);
        const std::string_view partner = takeType(rest);
        const std::string_view number = takeDigits(rest);
        if (partner.empty() || number.empty())
            return std::nullopt;
        index.append("-").append(partner).append(number);
        text = rest;
        return index;
    }
} // namespace

bool TIioAttribute::DefinesChannel() const noexcept
{
    return Info == "raw" || Info == "input" || Info == "processed";
}

std::string TIioAttribute::Channel() const
{
    std::string channel = Type + Index;
    if (!Modifier.empty())
        channel.append("_").append(Modifier);
    return channel;
}

std::string ModifiedReadingName(std::string_view modifier, std::string_view quantity)
{
    // Cuts the suffix back off the activity's name: "co2" gives "Co2Confidence", then "Co2". An
    // empty name carries no suffix, and subtracting the suffix's length from its size would wrap
    // around.
    std::string name = ActivityReadingName(modifier);
    if (!name.empty())
        name.resize(name.size() - std::string_view("Confidence").size());
    return name.append(quantity);
}

std::string ActivityReadingName(std::string_view modifier)
{
    std::string name;
    bool wordStart = true;
    for (const char c : modifier) {
        if (!isAlphanumeric(c)) {
            wordStart = true;
            continue;
        }
        // A digit or capital that starts a word is kept as it is and still ends the word start:
        // "from_north_true" gives "FromNorthTrue", while "2g" stays "2g".
        name.push_back(wordStart && isLower(c) ? static_cast<char>(c - 'a' + 'A') : c);
        wordStart = false;
    }
    if (!name.empty())
        name.append("Confidence");
    return name;
}

bool IsMovingActivity(std::string_view modifier) noexcept
{
    return std::find(movingActivities.begin(), movingActivities.end(), modifier)
        != movingActivities.end();
}

std::optional<TIioAttribute> ParseIioAttribute(std::string_view name)
{
    TIioAttribute attribute;
    if (name.starts_with("in_")) {
        name.remove_prefix(3);
    } else if (name.starts_with("out_")) {
        attribute.Output = true;
        name.remove_prefix(4);
    } else {
        return std::nullopt;
    }
    attribute.Type = takeType(name);
    if (attribute.Type.empty())
        return std::nullopt;
    std::optional<std::string> index = takeIndex(name);
    // An empty index is valid, as in "in_accel_x_raw", but a '_' has to follow it: "in_voltage0"
    // ends here with nothing left.
    if (!index || !name.starts_with('_'))
        return std::nullopt;
    attribute.Index = std::move(*index);
    name.remove_prefix(1);
    for (std::string_view info : infoElements) {
        if (name == info) {
            attribute.Info = info;
            return attribute;
        }
        // The size test demands at least one character of modifier before the '_'. "x_mean_raw"
        // has 10 characters and "mean_raw" has 8, so the '_' is looked for at position 1 and the
        // modifier is "x".
        if (name.size() > info.size() + 1 && name.ends_with(info)
            && name[name.size() - info.size() - 1] == '_') {
            attribute.Info = info;
            attribute.Modifier = name.substr(0, name.size() - info.size() - 1);
            return attribute;
        }
    }
    return std::nullopt;
}

} // namespace System::Sensors::Linux
