#include "readings.h"

#include "describe.h"

#include <array>

namespace sensorscope::cli {

using namespace System::Sensors;

std::vector<TReadingLine> ReadingLines(const TCustomSensor& sensor)
{
    std::vector<TReadingLine> lines;
    lines.reserve(sensor.AvailableProperties().size() + sensor.ExtraReadings().size());
    for (const TSensorProperty& property : sensor.AvailableProperties()) {
        TReadingLine line;
        line.Name = PropertyName(sensor, property.Ordinal);
        line.Unit = property.Unit;
        line.Ordinal = property.Ordinal;
        lines.push_back(std::move(line));
    }
    const auto extras = sensor.ExtraReadings();
    for (std::size_t i = 0; i < extras.size(); ++i) {
        TReadingLine line;
        line.Name = extras[i].Name;
        line.Unit = extras[i].Unit;
        line.Extra = true;
        line.ExtraIndex = i;
        lines.push_back(std::move(line));
    }
    return lines;
}

void Reread(const TCustomSensor& sensor, TReadingLine& line)
{
    line.Reading = line.Extra ? sensor.ReadExtra(line.ExtraIndex) : sensor.Read(line.Ordinal);
}

std::vector<TReadingLine> ReadSensor(const TCustomSensor& sensor)
{
    std::vector<TReadingLine> lines = ReadingLines(sensor);
    for (TReadingLine& line : lines)
        Reread(sensor, line);
    return lines;
}

std::vector<TReadingLine> ReadSensor(
    const TCustomSensor& sensor, const std::function<bool()>& inTime)
{
    std::vector<TReadingLine> lines = ReadingLines(sensor);
    for (TReadingLine& line : lines) {
        if (inTime())
            Reread(sensor, line);
        else
            line.Reading
                = TReading::Failed(TReadStatus::TimedOut, "not read: the command ran out of time");
    }
    return lines;
}

namespace {
    constexpr std::array<char, 16> hexDigits { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
        'a', 'b', 'c', 'd', 'e', 'f' };

    void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits)
    {
        out.append(prefix);
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(hexDigits[(value >> static_cast<unsigned>(shift)) & 0xFU]);
    }

    bool isBidiControl(std::uint32_t c) noexcept
    {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
    }

    // The code point of the well-formed UTF-8 sequence at the start of `s` and its length;
    // length 0 where `s` starts with no such sequence.
    std::pair<std::uint32_t, std::size_t> decode(std::string_view s) noexcept
    {
        const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        const unsigned char lead = byte(0);
        std::size_t length = 0;
        std::uint32_t c = 0;
        std::uint32_t least = 0;
        if (lead < 0x80U)
            return { lead, 1 };
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            c = lead & 0x1FU;
            least = 0x80;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            c = lead & 0x0FU;
            least = 0x800;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            c = lead & 0x07U;
            least = 0x10000;
        } else {
            return { 0, 0 };
        }
        if (s.size() < length)
            return { 0, 0 };
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0U) != 0x80U)
                return { 0, 0 };
            c = (c << 6U) | (byte(i) & 0x3FU);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return { 0, 0 };
        return { c, length };
    }
} // namespace

std::string PeopleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [c, length] = decode(text);
        if (length == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(text.front()), 2);
            text.remove_prefix(1);
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            appendHex(out, "\\x", c, 2);
        else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c) || c == 0x2028 || c == 0x2029)
            appendHex(out, "\\u", c, 4);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string FailureText(const TReading& reading)
{
    if (reading.Reason.empty())
        return Concat({ "(", ReadStatusText(reading.Status), ")" });
    return Concat({ "(", ReadStatusText(reading.Status), ": ", PeopleText(reading.Reason), ")" });
}

std::string ReadingText(const TReadingLine& line)
{
    if (!line.Reading.Ok())
        return FailureText(line.Reading);
    if (line.Reading.IsText)
        return PeopleText(line.Reading.Text);
    return FormatValue(line.Reading.Value, line.Unit);
}

void AddReadingJson(nlohmann::ordered_json& entry, const TReadingLine& line)
{
    const TReading& reading = line.Reading;
    if (line.Reading.IsText)
        entry["text"] = reading.Ok() ? nlohmann::ordered_json(reading.Text) : nullptr;
    else
        entry["value"] = reading.Ok() ? nlohmann::ordered_json(reading.Value) : nullptr;
    entry["status"] = std::string(ReadStatusText(reading.Status));
    entry["extra"] = line.Extra;
    if (!reading.Source.empty())
        entry["source"] = std::string(reading.Source);
    if (!reading.Reason.empty())
        entry["reason"] = reading.Reason;
}

} // namespace sensorscope::cli
