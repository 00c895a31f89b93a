/*
 * Builds the lines of a sensor, fills them with readings and words them for people and machines.
 * ReadingLines sets up what stays the same between reads, Reread fills in the Reading, and the
 * text functions work from the line alone, without going back to the sensor. Numbers and limits
 * both pass through PeopleValue, so unit and step agree within a line. The JSON fields come from
 * AppendReadingFields, which in turn calls ReadingText and LimitsText here.
 */
#include "readings.h"

#include "json_text.h"

#include "sensor_names.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    // Latitude and longitude in four significant digits would be a kilometre off.
    double positionStep(const TCustomSensor& sensor, std::uint8_t ordinal) noexcept
    {
        using TLocation = TCustomLocationSensor::TProperty;
        // The category is tested first because an ordinal has meaning only within its kind of
        // sensor.
        const bool position = sensor.Category() == TSensorCategory::Location
            && (ordinal == static_cast<std::uint8_t>(TLocation::Latitude)
                || ordinal == static_cast<std::uint8_t>(TLocation::Longitude));
        // A millionth of a degree of latitude is about 0.11 m.
        return position ? 1e-6 : 0.0;
    }
} // namespace

std::vector<TReadingLine> ReadingLines(const TCustomSensor& sensor)
{
    std::vector<TReadingLine> lines;
    lines.reserve(sensor.AvailableProperties().size() + sensor.ExtraReadings().size());
    for (const TSensorProperty& property : sensor.AvailableProperties()) {
        // Fahrenheit and Detailed keep their default of false; a caller that wants either sets it
        // on the lines before asking for text.
        TReadingLine line;
        line.Name = PropertyName(sensor, property.Ordinal);
        line.Unit = property.Unit;
        line.Ordinal = property.Ordinal;
        line.Step = positionStep(sensor, property.Ordinal);
        line.Meaning = property.Meaning;
        lines.push_back(std::move(line));
    }
    const auto extras = sensor.ExtraReadings();
    for (std::size_t i = 0; i < extras.size(); ++i) {
        TReadingLine line;
        line.Name = extras[i].Name;
        line.Unit = extras[i].Unit;
        line.Counter = extras[i].Counter;
        line.Extra = true;
        // Reread hands this index back to ReadExtra, so a line fits only the sensor whose list it
        // was made from.
        line.ExtraIndex = i;
        line.Meaning = extras[i].Meaning;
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
        // Asked before each line, so a read that has begun is not cut short. Lines out of time
        // stay in the list, which keeps its length and order for callers that match by position.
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

    // Writes exactly `digits` hex digits, highest first: 0x202E in four digits takes shifts 12, 8,
    // 4, 0 and gives 202e. Higher bits of a larger value would be dropped.
    void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits)
    {
        out.append(prefix);
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(hexDigits[(value >> static_cast<unsigned>(shift)) & 0xFU]);
    }

    // These characters change the direction in which a terminal shows the text around them, so a
    // name could read differently from its bytes.
    bool isBidiControl(std::uint32_t c) noexcept
    {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
    }

} // namespace

std::string PeopleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Printable ASCII, most of any device's text, goes through as it is.
        const auto plain = std::find_if(text.begin(), text.end(), [](char ch) {
            // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x20 || byte >= 0x7F;
        });
        out.append(text.begin(), plain);
        text.remove_prefix(static_cast<std::size_t>(plain - text.begin()));
        if (text.empty())
            break;
        const auto [c, length] = DecodeUtf8(text);
        if (length == 0) {
            // One byte is escaped and skipped, then decoding starts afresh at the next, so valid
            // text after a bad byte survives. Each pass removes at least one byte, which ends the
            // loop.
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

bool IsState(const TReadingLine& line) noexcept
{
    return MeaningInfo(line.Meaning).Role == TReadingRole::State;
}

double ReadingStep(const TReadingLine& line) noexcept
{
    // Resolution arrives with the reading, so the step of one line can differ before and after
    // Reread.
    return line.Reading.Resolution > 0.0 ? line.Reading.Resolution : line.Step;
}

TSensorIdentity PeopleIdentity(const TCustomSensor& sensor)
{
    const TSensorIdentity& id = sensor.Identity();
    // The fields are given by position and are all text, so a swapped pair would still compile;
    // keep the order of TSensorIdentity.
    return { PeopleText(id.Name), PeopleText(id.Manufacturer), PeopleText(id.Model),
        PeopleText(id.SerialNo), PeopleText(id.UniqueId), PeopleText(id.Device),
        PeopleText(id.Channel), PeopleText(id.Label) };
}

std::string FailureText(const TReading& reading)
{
    if (reading.Reason.empty())
        return Concat({ "(", ReadStatusText(reading.Status), ")" });
    return Concat({ "(", ReadStatusText(reading.Status), ": ", PeopleText(reading.Reason), ")" });
}

namespace {
    // "42 s", "7 min", "5 h 24 min", to the nearest minute from a minute on.
    std::string durationText(double seconds, double step)
    {
        constexpr double Minute = 60.0;
        // Tested before rounding, so 59.7 s stays in seconds. Values that are not finite leave
        // here too, as llround has no defined result for them.
        if (!std::isfinite(seconds) || std::fabs(seconds) < Minute)
            return FormatValue(seconds, TUnit::Second, step);
        // 19440 s gives 324 minutes, written "5 h 24 min"; 3599 s rounds to 60 and gives "1 h 0
        // min". The sign is taken off first and put back once, so -90 s gives "-2 min".
        const auto minutes = static_cast<long long>(std::llround(std::fabs(seconds) / Minute));
        const std::string sign = seconds < 0.0 ? "-" : "";
        if (minutes < 60)
            return Concat({ sign, std::to_string(minutes), " min" });
        return Concat(
            { sign, std::to_string(minutes / 60), " h ", std::to_string(minutes % 60), " min" });
    }
} // namespace

std::string PeopleValue(const TReadingLine& line, double value)
{
    if (line.Unit == TUnit::Second)
        return durationText(value, ReadingStep(line));
    if (!line.Fahrenheit || line.Unit != TUnit::Celsius || !std::isfinite(value))
        return FormatValue(value, line.Unit, ReadingStep(line));
    // The step is scaled with the value but not shifted by 32: 45 °C in steps of 0.1 becomes 113
    // °F in steps of 0.18. A step of 0 stays 0 and keeps its meaning.
    constexpr double Scale = 9.0 / 5.0;
    return FormatValue(value * Scale + 32.0, TUnit::None, ReadingStep(line) * Scale)
        .append(" \u00B0F");
}

namespace {
    struct TLimitWords {
        std::string_view Name; // as the reading names it
        std::string_view Words; // as people who know `sensors` read it
        std::string_view AlarmWord; // in capitals after ALARM, where an alarm names the limit
    };
    // Names must match exactly. An empty AlarmWord makes alarmWord fall back to the Words in
    // capitals, so an alarm named max_hyst reads HYST.
    constexpr TLimitWords LimitWords[] = {
        { "min", "low", "LOW" },
        { "max", "high", "HIGH" },
        { "lcrit", "crit low", "LCRIT" },
        { "crit", "crit", "CRIT" },
        { "emergency", "emerg", "EMERGENCY" },
        { "max_hyst", "hyst", "" },
        { "min_hyst", "low hyst", "" },
        { "crit_hyst", "crit hyst", "" },
        { "lcrit_hyst", "crit low hyst", "" },
        { "emergency_hyst", "emerg hyst", "" },
        { "cap", "cap", "CAP" },
        { "cap_hyst", "cap hyst", "" },
        { "average", "avg", "" },
        { "input_lowest", "lowest", "" },
        { "input_highest", "highest", "" },
        { "average_lowest", "avg lowest", "" },
        { "average_highest", "avg highest", "" },
    };

    const TLimitWords* limitWords(std::string_view name) noexcept
    {
        const auto* found = std::find_if(std::begin(LimitWords), std::end(LimitWords),
            [name](const TLimitWords& w) { return w.Name == name; });
        return found == std::end(LimitWords) ? nullptr : found;
    }

    // A limit's name for people: the words `sensors` prints, else its own with spaces.
    std::string limitText(std::string_view name)
    {
        if (const TLimitWords* words = limitWords(name))
            return std::string(words->Words);
        // A name outside the table comes from the device, hence the escaping: foo_bar reads "foo
        // bar", and "FOO BAR" as an alarm.
        std::string text = PeopleText(name);
        std::replace(text.begin(), text.end(), '_', ' ');
        return text;
    }

    std::string alarmWord(std::string_view name)
    {
        if (const TLimitWords* words = limitWords(name); words && !words->AlarmWord.empty())
            return std::string(words->AlarmWord);
        std::string text = limitText(name);
        // Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte characters
        // stay intact.
        std::transform(text.begin(), text.end(), text.begin(),
            [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        return text;
    }
} // namespace

std::string LimitsText(const TReadingLine& line)
{
    const TReading& reading = line.Reading;
    if (reading.Limits.empty())
        return {};
    std::string text = "(";
    for (const TLimit& limit : reading.Limits) {
        // More than the opening parenthesis means that a limit is already there and needs a comma
        // after it.
        if (text.size() > 1)
            text.append(", ");
        text.append(limitText(limit.Name)).append(" = ").append(PeopleValue(line, limit.Value));
    }
    return text.append(")");
}

std::string FlagsText(const TReading& reading)
{
    // A fault hides the alarms, even where the reading has some.
    if (reading.Status == TReadStatus::Fault)
        return "FAULT";
    if (reading.Alarms.empty())
        return {};
    std::string named;
    // PlainAlarm names no limit and adds no word: alone it gives "ALARM", together with crit it
    // gives "ALARM (CRIT)".
    for (const std::string& alarm : reading.Alarms) {
        if (alarm == PlainAlarm)
            continue;
        named.append(named.empty() ? "" : ", ").append(alarmWord(alarm));
    }
    return named.empty() ? std::string("ALARM") : Concat({ "ALARM (", named, ")" });
}

std::string ReadingText(const TReadingLine& line, bool withLimits)
{
    const std::string limits = withLimits ? LimitsText(line) : std::string();
    // Puts the limits after whatever stands for the value, a missing one included: "N/A (high = 80
    // °C)".
    const auto bounded = [&limits](std::string text) {
        return limits.empty() ? text : text.append(" ").append(limits);
    };
    // Comes before the other cases, so a fault shows neither a value nor a reason.
    if (line.Reading.Status == TReadStatus::Fault)
        return limits.empty() ? std::string("FAULT") : Concat({ "FAULT ", limits });
    // As `sensors` has it: a value that is not there is N/A, why is detail. Whatever the user
    // could act on (permission, a device gone, a value out of range, a timeout) stays said.
    const bool missing = line.Reading.Status == TReadStatus::NoData
        || line.Reading.Status == TReadStatus::Unavailable;
    if (missing && !line.Detailed)
        return bounded("N/A");
    if (!line.Reading.Ok())
        return bounded(FailureText(line.Reading));
    std::string text;
    if (line.Reading.IsText)
        text = PeopleText(line.Reading.Text);
    else if (!line.Reading.Word.empty())
        text = line.Reading.Word;
    else
        text = PeopleValue(line, line.Reading.Value);
    // A reading whose Note is set names its source in detailed text only; one without a note names
    // it either way.
    if (!line.Reading.Source.empty()
        && (line.Detailed || line.Reading.Note == TReading::TNote::None))
        text.append(" (").append(line.Reading.Source).append(")");
    text = bounded(std::move(text));
    // Flags follow the limits. Without limits the text is cut at its first space, so "ALARM
    // (CRIT)" becomes "ALARM"; where there is no space, substr keeps it whole.
    if (const std::string flags = FlagsText(line.Reading); !flags.empty())
        text.append(" ").append(withLimits ? flags : flags.substr(0, flags.find(' ')));
    return text;
}

std::string MachineNumber(double value)
{
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the buffer always suffices and the error code needs no check.
    std::array<char, 32> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

void AddReadingJson(nlohmann::ordered_json& entry, const TReadingLine& line)
{
    // The fields as the live page's text has them, one definition for both: an existing key
    // ("extra") keeps its place, new ones follow in their order.
    std::string fields;
    AppendReadingFields(fields, line, true);
    // Overwrites the comma before the first field. There is one to overwrite, because "value" or
    // "text" is written for every reading.
    fields.front() = '{';
    fields += '}';
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(fields);
    for (auto& [key, value] : parsed.items())
        entry[key] = std::move(value);
}

} // namespace sensorscope::cli
