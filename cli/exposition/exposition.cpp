#include "exposition.h"

#include "cli/version.h"
#include "metric_families.h"
#include "readings.h"
#include "supplies.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace sensorscope::cli {

using namespace System::Sensors;
using namespace MetricFamilies;

namespace {
    // Texts longer than this are cut at a character boundary: a label is no log.
    constexpr std::size_t MaxTextLabel = 1024;

    // A family's samples, each a label set and a value, written together.
    struct TSeries {
        std::string Labels; // "{...}" or empty
        std::string Value;
    };

    class TWriter {
    public:
        explicit TWriter(TExpositionFormat format)
            : openMetrics_(format == TExpositionFormat::OpenMetrics)
        { }

        enum class TKind : std::uint8_t { Gauge, Counter, Info };

        void Family(const TMetricFamily& family, TKind kind, const std::vector<TSeries>& series)
        {
            if (series.empty())
                return;
            std::string name(family.Name);
            std::string sampleName = name;
            if (kind == TKind::Counter) {
                sampleName += "_total";
                if (!openMetrics_)
                    name = sampleName;
            } else if (kind == TKind::Info) {
                sampleName += "_info";
                if (!openMetrics_)
                    name = sampleName;
            }
            const std::string_view type = kind == TKind::Counter ? "counter"
                : kind == TKind::Info && openMetrics_            ? "info"
                                                                 : "gauge";
            out_.append("# HELP ").append(name).append(" ").append(family.Help).append("\n");
            out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
            if (openMetrics_ && !family.Unit.empty())
                out_.append("# UNIT ").append(name).append(" ").append(family.Unit).append("\n");
            for (const TSeries& s : series)
                out_.append(sampleName).append(s.Labels).append(" ").append(s.Value).append("\n");
        }

        std::string Finish()
        {
            if (openMetrics_)
                out_.append("# EOF\n");
            return std::move(out_);
        }

    private:
        bool openMetrics_;
        std::string out_;
    };

    void addLabel(std::string& labels, std::string_view name, std::string_view value)
    {
        labels.append(labels.empty() ? "{" : ",").append(name).append("=\"");
        labels.append(EscapeLabelValue(value)).append("\"");
    }

    // The labels that key a sensor's series, by its source: what stays across reboots and a
    // sensors.conf relabelling (TSensorIdentity's Device and Channel), never its display name.
    struct TKeyLabels {
        std::string_view Source;
        std::string_view Device;
        std::string_view Channel;
    };
    constexpr TKeyLabels SourceKeyLabels[] = { { "hwmon", "chip", "sensor" } };
    constexpr TKeyLabels OtherKeyLabels { {}, "device", "channel" };

    const TKeyLabels& keyLabelsOf(std::string_view source) noexcept
    {
        const auto* found = std::find_if(std::begin(SourceKeyLabels), std::end(SourceKeyLabels),
            [source](const TKeyLabels& keys) { return keys.Source == source; });
        return found == std::end(SourceKeyLabels) ? OtherKeyLabels : *found;
    }

    void addNonEmpty(std::string& labels, std::string_view name, std::string_view value)
    {
        if (!value.empty())
            addLabel(labels, name, value);
    }

    std::string sensorLabels(const TSampledSensor& sensor)
    {
        const TKeyLabels& keys = keyLabelsOf(sensor.Source);
        std::string labels;
        addNonEmpty(labels, keys.Device, sensor.Device);
        addNonEmpty(labels, keys.Channel, sensor.Channel);
        addLabel(labels, "category", sensor.Category);
        addLabel(labels, "type", sensor.Type);
        return labels;
    }

    // The text cut to at most MaxTextLabel bytes, never inside a UTF-8 sequence.
    std::string_view clipped(std::string_view text) noexcept
    {
        if (text.size() <= MaxTextLabel)
            return text;
        std::size_t end = MaxTextLabel;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
            --end;
        return text.substr(0, end);
    }
} // namespace

std::string EscapeLabelValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = DecodeUtf8(text).second;
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            text.remove_prefix(1);
            continue;
        }
        switch (text.front()) {
        case '\\':
            out.append("\\\\");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\n':
            out.append("\\n");
            break;
        default: {
            // A control character (ESC, BEL, NUL, C1, bidirectional) reaches whoever reads
            // the page in a terminal: it is written as the text output writes it, \x1b.
            const std::string_view piece = text.substr(0, length);
            const auto first = static_cast<unsigned char>(piece.front());
            if (first >= 0x20 && first < 0x7F) {
                out.push_back(piece.front());
                break;
            }
            const std::string people = PeopleText(piece);
            if (people == piece) {
                out.append(piece);
                break;
            }
            for (const char c : people)
                out.append(c == '\\' ? "\\\\" : std::string_view(&c, 1));
        }
        }
        text.remove_prefix(length);
    }
    return out;
}

namespace {
    std::size_t familyIndex(const TMetricFamily* family) noexcept
    {
        return static_cast<std::size_t>(
            std::find(ValueFamilies.begin(), ValueFamilies.end(), family) - ValueFamilies.begin());
    }

    // The family of the limits of a value family: sensorscope_temperature_limit_celsius beside
    // sensorscope_temperature_celsius, its series labelled as the value's and by the limit.
    struct TLimitFamily {
        std::string Name;
        std::string Help;
        [[nodiscard]] TMetricFamily Family() const { return { Name, {}, Help }; }
    };

    const std::vector<TLimitFamily>& limitFamilies()
    {
        static const std::vector<TLimitFamily> families = [] {
            std::vector<TLimitFamily> all;
            for (const TMetricFamily* family : ValueFamilies) {
                const std::string name(family->Name);
                const std::string unit(family->Unit);
                const bool suffixed = !unit.empty() && name.ends_with("_" + unit);
                all.push_back(
                    { suffixed ? name.substr(0, name.size() - unit.size()) + "limit_" + unit
                               : name + "_limit",
                        "A limit of a reading of " + name
                            + " (label limit: max, crit, a trip point), in its unit." });
            }
            return all;
        }();
        return families;
    }

    // The reading's limits and alarm flags, each a series labelled as its value (`series`,
    // still open) and by the limit or alarm, whatever the value's status: a fault keeps them.
    void addBounds(const std::string& series, const TReadingLine& line,
        std::vector<std::vector<TSeries>>& limits, std::vector<TSeries>& alarms)
    {
        const TMetricFamily& family = FamilyOf(line.Unit, line.Meaning);
        std::string labels = series;
        if (&family == &Value && line.Unit != TUnit::None)
            addLabel(labels, "unit", UnitSymbol(line.Unit));
        for (const TLimit& limit : line.Reading.Limits) {
            std::string one = labels;
            addLabel(one, "limit", limit.Name);
            const double value
                = &family == &Value ? limit.Value : ToMetricUnit(line.Unit, limit.Value);
            limits[familyIndex(&family)].push_back({ one + "}", MachineNumber(value) });
        }
        for (const auto& [names, value] : { std::pair { &line.Reading.Alarms, "1" },
                 std::pair { &line.Reading.QuietAlarms, "0" } }) {
            for (const std::string& name : *names) {
                std::string one = series;
                addLabel(one, "alarm", name);
                alarms.push_back({ one + "}", value });
            }
        }
    }

    // Per source, in the order of its first sensor: the time its readings took in this scrape
    // and whether every one of them was read (none missed the deadline or was skipped as hung).
    void writeSources(TWriter& writer, const TScrape& scrape)
    {
        struct TSource {
            std::string_view Name;
            double Seconds = 0.0;
            bool Complete = true;
        };
        std::vector<TSource> sources;
        for (const TSampledSensor& sensor : scrape.Sensors) {
            auto found = std::find_if(sources.begin(), sources.end(),
                [&sensor](const TSource& s) { return s.Name == sensor.Source; });
            if (found == sources.end())
                found = sources.insert(sources.end(), TSource { sensor.Source });
            found->Seconds += sensor.ReadSeconds;
            found->Complete = found->Complete && sensor.Readings.size() >= sensor.Listed;
        }
        std::vector<TSeries> durations;
        std::vector<TSeries> successes;
        for (const TSource& source : sources) {
            std::string labels;
            addLabel(labels, "source", source.Name);
            // To the microsecond: a sum of many short reads has no more digits worth writing.
            durations.push_back(
                { labels + "}", MachineNumber(std::round(source.Seconds * 1e6) / 1e6) });
            successes.push_back({ labels + "}", source.Complete ? "1" : "0" });
        }
        writer.Family(SourceDuration, TWriter::TKind::Gauge, durations);
        writer.Family(SourceSuccess, TWriter::TKind::Gauge, successes);
    }
} // namespace

std::string WriteExposition(const TScrape& scrape, TExpositionFormat format, bool counters)
{
    std::vector<std::vector<TSeries>> values(ValueFamilies.size());
    std::vector<std::vector<TSeries>> limits(ValueFamilies.size());
    std::vector<TSeries> alarms;
    std::vector<TSeries> texts;
    std::vector<TSeries> supplies;
    std::vector<TSeries> infos;
    const TSupplyScopes scopes(scrape.Sensors);
    std::set<std::pair<std::string_view, std::string_view>> seen; // (id, property)
    std::set<std::string_view> seenSensors;
    for (const TSampledSensor& sensor : scrape.Sensors) {
        if (!seenSensors.insert(sensor.Id).second)
            continue;
        std::string labels = sensorLabels(sensor);
        std::string info = labels;
        addLabel(info, "id", sensor.Id);
        addLabel(info, "name", sensor.Name);
        // A sensor that nothing names but its channel has no label of its own.
        addNonEmpty(info, "label", sensor.Label != sensor.Channel ? sensor.Label : "");
        if (const std::string_view scope = scopes.Of(sensor.Id); !scope.empty()) {
            addLabel(info, "scope", scope);
            addLabel(labels, "scope", scope);
        }
        const bool supply = IsSupply(sensor);
        std::string supplyInfo = labels;
        addLabel(supplyInfo, "id", sensor.Id);
        addLabel(info, "manufacturer", sensor.Manufacturer);
        addLabel(info, "model", sensor.Model);
        addLabel(info, "serial", sensor.Serial);
        infos.push_back({ info + "}", "1" });
        for (const TReadingLine& line : sensor.Readings) {
            const TReading& reading = line.Reading;
            if (!seen.emplace(sensor.Id, line.Name).second)
                continue;
            std::string series = labels;
            addLabel(series, "property", line.Name);
            addLabel(series, "id", sensor.Id);
            if (!reading.IsText)
                addBounds(series, line, limits, alarms);
            if (!reading.Ok())
                continue;
            if (reading.IsText) {
                // Scanned codes and tags would make a series per scan, and may be personal.
                if (sensor.Category == GetEnumName(TSensorCategory::Scanner))
                    continue;
                // A supply's scope is a label of its series already; its words are its info's.
                if (supply && line.Meaning == TReadingMeaning::SupplyScope)
                    continue;
                if (const std::string_view label = SupplyInfoLabel(line.Meaning);
                    supply && !label.empty()) {
                    addLabel(supplyInfo, label, clipped(reading.Text));
                    continue;
                }
                addLabel(series, "text", clipped(reading.Text));
                texts.push_back({ series + "}", "1" });
                continue;
            }
            const TMetricFamily& family = FamilyOf(line.Unit, line.Meaning, line.Counter);
            double value = reading.Value;
            if (&family != &Value)
                value = ToMetricUnit(line.Unit, value);
            else if (line.Unit != TUnit::None)
                addLabel(series, "unit", UnitSymbol(line.Unit));
            values[familyIndex(&family)].push_back({ series + "}", MachineNumber(value) });
        }
        if (supply)
            supplies.push_back({ supplyInfo + "}", "1" });
    }

    TWriter writer(format);
    for (std::size_t i = 0; i < ValueFamilies.size(); ++i) {
        const bool counter
            = std::find(CounterFamilies.begin(), CounterFamilies.end(), ValueFamilies[i])
            != CounterFamilies.end();
        writer.Family(*ValueFamilies[i], counter ? TWriter::TKind::Counter : TWriter::TKind::Gauge,
            values[i]);
    }
    for (std::size_t i = 0; i < ValueFamilies.size(); ++i)
        writer.Family(limitFamilies()[i].Family(), TWriter::TKind::Gauge, limits[i]);
    writer.Family(Alarm, TWriter::TKind::Gauge, alarms);
    writer.Family(TextInfo, TWriter::TKind::Info, texts);
    writer.Family(SupplyInfo, TWriter::TKind::Info, supplies);
    writer.Family(SensorInfo, TWriter::TKind::Info, infos);
    std::vector<TSeries> errors;
    for (std::size_t i = 0; counters && i < ReadErrorReasons.size(); ++i) {
        std::string labels;
        addLabel(labels, "reason", ReadErrorReasons[i]);
        errors.push_back({ labels + "}", std::to_string(scrape.ReadErrors[i]) });
    }
    writer.Family(ReadErrors, TWriter::TKind::Counter, errors);
    writer.Family(
        ScrapeDuration, TWriter::TKind::Gauge, { { {}, MachineNumber(scrape.DurationSeconds) } });
    writeSources(writer, scrape);
    std::string build;
    addLabel(build, "version", SENSORSCOPE_VERSION);
    writer.Family(BuildInfo, TWriter::TKind::Info, { { build + "}", "1" } });
    return writer.Finish();
}

} // namespace sensorscope::cli
