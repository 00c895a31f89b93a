/*
 * Appends JSON to a string the caller owns, piece by piece, without clearing what is there.
 * DescriptionText cuts a sensor's description once into fixed pieces; AppendDescribedSensor then
 * joins those pieces with the readings, matched by position, and lets AppendReadingFields fill in
 * each property. Fields are written with a leading comma, so they need an open object with
 * something in it before them, or a caller that replaces the first comma, as AddReadingJson does.
 */
#include "json_text.h"

#include "utf8.h"

#include <array>
#include <cmath>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    constexpr std::string_view HexDigits = "0123456789abcdef";

    // What the documents' dump writes: compact, no ASCII forced, bad UTF-8 replaced.
    std::string compactDump(const nlohmann::ordered_json& json)
    {
        // An indent of -1 puts the whole document on one line without added blanks.
        return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    // Items of `items` by Name, each name once, where it first comes, with the field of its
    // last item: what assigning them in turn into an ordered JSON object leaves.
    template <class Item, class Field, class Write>
    void appendNamed(std::string& out, std::string_view key, const std::vector<Item>& items,
        Field Item::*field, Write write)
    {
        // An empty list leaves out the key too, so a reader finds no "limits" rather than an empty
        // object.
        if (items.empty())
            return;
        out += ",\"";
        out += key;
        out += "\":{";
        bool first = true;
        for (std::size_t i = 0; i < items.size(); ++i) {
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j)
                seen = items[j].Name == items[i].Name;
            if (seen)
                continue;
            // With max = 80, crit = 100, max = 85 the result is {"max":85,"crit":100}: the place
            // of the first max, the value of the last.
            std::size_t last = i;
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (items[j].Name == items[i].Name)
                    last = j;
            }
            if (!first)
                out += ',';
            first = false;
            AppendJsonString(out, items[i].Name);
            out += ':';
            write(out, items[last].*field);
        }
        out += '}';
    }

    // The key is not escaped, so it has to be plain text without quotes, backslashes or control
    // characters.
    void appendKey(std::string& out, std::string_view key)
    {
        out += ",\"";
        out += key;
        out += "\":";
    }
} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    // Remembered so that the fallback below can drop this string alone and keep what the caller
    // had written before it.
    const std::size_t start = out.size();
    out += '"';
    std::size_t plain = 0; // the start of the bytes not yet written
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            // A valid sequence stays in the pending run and is copied unchanged with it; length 0
            // marks bytes that do not decode.
            const std::size_t length = DecodeUtf8(text.substr(i)).second;
            if (length == 0) {
                // Bytes that are no UTF-8: the whole string as the documents' dump writes
                // it, replacement characters and all, in place of what was written of it.
                out.resize(start);
                out += compactDump(nlohmann::ordered_json(std::string(text)));
                return;
            }
            i += length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        // Writes the pending run before the escape. For a"b the quote is met at i = 1: "a" goes
        // out, then the escaped quote, plain becomes 2, and the append after the loop writes "b".
        out.append(text.data() + plain, i - plain);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0xF];
            break;
        }
        plain = ++i;
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void AppendJsonNumber(std::string& out, double value)
{
    // JSON has no NaN or infinity, and the library's to_chars requires a finite value, so this
    // test must come first.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // nlohmann's own shortest digits, as its dump writes a number.
    std::array<char, 64> digits {};
    // to_chars writes no terminating zero; the length comes from the end it returns. A whole
    // number keeps a fraction, so 42 is written as 42.0.
    const char* end
        = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

TDescriptionText DescriptionText(const nlohmann::ordered_json& description)
{
    TDescriptionText text;
    // A copy, because erasing "properties" must not change the caller's description.
    nlohmann::ordered_json head = description;
    head.erase("properties");
    text.Head = compactDump(head);
    text.Head.pop_back(); // the closing brace
    // Size 1 means that only the opening brace is left, as for a description with no other keys; a
    // comma there would break the JSON.
    text.Head += text.Head.size() > 1 ? ",\"properties\":[" : "\"properties\":[";
    const auto properties = description.find("properties");
    if (properties == description.end() || !properties->is_array())
        return text;
    for (const auto& property : *properties) {
        TDescriptionText::TProperty part;
        std::string before; // each item with a comma before it
        std::string after;
        bool seenExtra = false;
        // For {"name":"T","extra":false,"role":"value"}, before collects ,"name":"T" and after
        // collects ,"role":"value". Without an "extra" key everything lands in before, Tail stays
        // empty and Extra false.
        for (const auto& [key, value] : property.items()) {
            if (key == "extra") {
                seenExtra = true;
                part.Extra = value.is_boolean() && value.get<bool>();
                continue;
            }
            std::string& into = seenExtra ? after : before;
            into += ',';
            AppendJsonString(into, key);
            into += ':';
            into += compactDump(value);
        }
        // The items before "extra", their first comma dropped for the brace.
        if (before.empty())
            before.push_back(',');
        before.front() = '{';
        part.Head = std::move(before);
        part.Head += part.Head.size() > 1 ? ",\"extra\":" : "\"extra\":";
        part.Tail = std::move(after);
        text.Properties.push_back(std::move(part));
    }
    return text;
}

void AppendReadingFields(std::string& out, const TReadingLine& line, bool withExtra)
{
    const TReading& reading = line.Reading;
    // The first key is written whatever the status, null standing for a reading that failed.
    if (reading.IsText) {
        appendKey(out, "text");
        if (reading.Ok())
            AppendJsonString(out, reading.Text);
        else
            out += "null";
    } else {
        appendKey(out, "value");
        if (reading.Ok())
            AppendJsonNumber(out, reading.Value);
        else
            out += "null";
    }
    if (!reading.Word.empty()) {
        appendKey(out, "word");
        AppendJsonString(out, reading.Word);
    }
    appendKey(out, "status");
    AppendJsonString(out, ReadStatusText(reading.Status));
    if (withExtra) {
        appendKey(out, "extra");
        out += line.Extra ? "true" : "false";
    }
    if (!reading.Source.empty()) {
        appendKey(out, "source");
        AppendJsonString(out, reading.Source);
    }
    if (!reading.Reason.empty()) {
        appendKey(out, "reason");
        AppendJsonString(out, reading.Reason);
    }
    appendNamed(out, "limits", reading.Limits, &TLimit::Value, AppendJsonNumber);
    if (!reading.Alarms.empty()) {
        appendKey(out, "alarms");
        out += '[';
        for (std::size_t i = 0; i < reading.Alarms.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendJsonString(out, reading.Alarms[i]);
        }
        out += ']';
    }
    appendNamed(out, "limit_errors", reading.LimitErrors, &TLimitError::Reason,
        [](std::string& to, const std::string& reason) { AppendJsonString(to, reason); });
    appendKey(out, "display");
    if (reading.Alarms.empty() && reading.Limits.empty()) {
        AppendJsonString(out, ReadingText(line, false));
    } else {
        // ReadingText without limits would still add the word ALARM, so both lists are cleared in
        // a copy and "display" holds the bare value. Readings with neither skip the copy.
        TReadingLine bare = line;
        bare.Reading.Alarms.clear();
        bare.Reading.Limits.clear();
        AppendJsonString(out, ReadingText(bare, false));
    }
    // LimitsText gives either nothing or a list in parentheses; the parentheses are dropped, so
    // "(high = 80 °C)" is written as "high = 80 °C".
    if (std::string limits = LimitsText(line); limits.size() >= 2) {
        std::string_view shown = limits;
        if (shown.front() == '(' && shown.back() == ')')
            shown = shown.substr(1, shown.size() - 2);
        appendKey(out, "display_limits");
        AppendJsonString(out, shown);
    }
    // Written only when true; a missing "states" means that the numbers are quantities.
    if (IsState(line))
        out += ",\"states\":true";
}

void AppendDescribedSensor(std::string& out, const TDescriptionText& description,
    const std::vector<TReadingLine>& readings, TReadStatus missing)
{
    out += description.Head;
    for (std::size_t i = 0; i < description.Properties.size(); ++i) {
        const TDescriptionText::TProperty& property = description.Properties[i];
        if (i > 0)
            out += ',';
        // Lives for the whole pass, since line may point to it until the property is written.
        TReadingLine absent;
        const TReadingLine* line = &absent;
        // Position is the only link between a reading and its property. It holds for lines from
        // ReadingLines, which walks the properties and then the extra readings as SensorJson does.
        if (i < readings.size()) {
            line = &readings[i];
        } else {
            absent.Extra = property.Extra;
            absent.Reading = TReading(missing);
        }
        out += property.Head;
        out += line->Extra ? "true" : "false";
        out += property.Tail;
        // Passes false because "extra" has just been written between Head and Tail; true would
        // repeat the key.
        AppendReadingFields(out, *line, false);
        out += '}';
    }
    out += "]}";
}

} // namespace sensorscope::cli
