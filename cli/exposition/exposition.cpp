#include "exposition.h"

#include "cli/version.h"
#include "metric_families.h"
#include "readings.h"
#include "supplies.h"

#include <algorithm>
#include <cmath>
#include <map>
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

    void addNonEmpty(std::string& labels, std::string_view name, std::string_view value)
    {
        if (!value.empty())
            addLabel(labels, name, value);
    }

    // The labels that key a sensor's series, whatever its source: its device's key and its
    // channel, which stay across reboots, probe orders and a sensors.conf relabelling. A
    // sensor whose platform gives no device is keyed by its unique id.
    std::string keyLabels(const TSampledSensor& sensor, std::string_view suffix = {})
    {
        std::string labels;
        addLabel(labels, "device",
            std::string(
                sensor.Record && !sensor.Record->Key.empty() ? sensor.Record->Key : sensor.Id)
                .append(suffix));
        addNonEmpty(labels, "channel", sensor.Channel);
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
    // still open) and by the limit, or as its sensor (`key`) and by the alarm, whatever the
    // value's status: a fault keeps them.
    void addBounds(const std::string& key, const std::string& series, const TMetricFamily& family,
        const TReadingLine& line, std::vector<std::vector<TSeries>>& limits,
        std::vector<TSeries>& alarms)
    {
        for (const TLimit& limit : line.Reading.Limits) {
            std::string one = series;
            addLabel(one, "limit", limit.Name);
            const double value
                = &family == &Value ? limit.Value : ToMetricUnit(line.Unit, limit.Value);
            limits[familyIndex(&family)].push_back({ one + "}", MachineNumber(value) });
        }
        for (const auto& [names, value] : { std::pair { &line.Reading.Alarms, "1" },
                 std::pair { &line.Reading.QuietAlarms, "0" } }) {
            for (const std::string& name : *names) {
                std::string one = key;
                addLabel(one, "alarm", name);
                alarms.push_back({ one + "}", value });
            }
        }
    }

    // The state of a sensor in this scrape: why it was not read whole (hung, past the
    // deadline), else the gravest reason one of its readings failed that means something is
    // wrong with it, else ok where any reading gave a value, else why its first did not (a
    // switch nobody may read, a zone only root reads).
    std::string_view stateOf(const TSampledSensor& sensor) noexcept
    {
        if (sensor.Hung)
            return ReadErrorReasons[HungRead];
        if (sensor.Readings.size() < sensor.Listed)
            return ReadErrorReasons[DeadlineExceeded];
        constexpr TReadStatus grave[] = { TReadStatus::Fault, TReadStatus::DeviceGone,
            TReadStatus::TimedOut, TReadStatus::Invalid };
        const auto reason = [](TReadStatus status) {
            return ReadErrorReasons[static_cast<std::size_t>(status) - 1];
        };
        for (const TReadStatus status : grave) {
            if (std::any_of(sensor.Readings.begin(), sensor.Readings.end(),
                    [status](const TReadingLine& line) { return line.Reading.Status == status; }))
                return reason(status);
        }
        if (sensor.Readings.empty())
            return reason(TReadStatus::Unavailable);
        if (std::any_of(sensor.Readings.begin(), sensor.Readings.end(),
                [](const TReadingLine& line) { return line.Reading.Ok(); }))
            return "ok";
        return reason(sensor.Readings.front().Reading.Status);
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
    std::vector<TSeries> states;
    const TSupplyScopes scopes(scrape.Sensors);
    std::map<std::string, std::string_view> owners; // key labels -> the unique id that has them
    std::vector<std::pair<std::size_t, std::string_view>> taken; // (family, property) of one sensor
    for (const TSampledSensor& sensor : scrape.Sensors) {
        // Two devices that share a key must not share series: a later one is told apart as a
        // source tells a second chip of one name, by "#2". A sensor listed twice is written once.
        std::string key = keyLabels(sensor);
        bool again = false;
        for (int n = 2;; ++n) {
            const auto [owner, fresh] = owners.try_emplace(key, sensor.Id);
            again = !fresh && owner->second == sensor.Id;
            if (fresh || again)
                break;
            std::string suffix = "#";
            suffix += std::to_string(n);
            key = keyLabels(sensor, suffix);
        }
        if (again)
            continue;
        std::string info = key;
        addLabel(info, "name", sensor.Name);
        // A sensor that nothing names but its channel has no label of its own.
        addNonEmpty(info, "label", sensor.Label != sensor.Channel ? sensor.Label : "");
        addLabel(info, "category", sensor.Category);
        addLabel(info, "type", sensor.Type);
        addLabel(info, "id", sensor.Id);
        addNonEmpty(info, "manufacturer", sensor.Manufacturer);
        addNonEmpty(info, "model", sensor.Model);
        addNonEmpty(info, "serial", sensor.Serial);
        addNonEmpty(info, "source", sensor.Source);
        infos.push_back({ info + "}", "1" });
        std::string state = key;
        addLabel(state, "state", stateOf(sensor));
        states.push_back({ state + "}", "1" });
        const bool supply = IsSupply(sensor);
        std::string supplyInfo = key;
        addNonEmpty(supplyInfo, "scope", scopes.Of(sensor.Id));
        taken.clear();
        for (const TReadingLine& line : sensor.Readings) {
            const TReading& reading = line.Reading;
            if (reading.IsText) {
                if (!reading.Ok())
                    continue;
                // Scanned codes and tags would make a series per scan, and may be personal.
                if (sensor.Category == GetEnumName(TSensorCategory::Scanner))
                    continue;
                // A supply's scope is a label of its info already.
                if (supply && line.Meaning == TReadingMeaning::SupplyScope)
                    continue;
                if (const std::string_view label = SupplyInfoLabel(line.Meaning);
                    supply && !label.empty()) {
                    addLabel(supplyInfo, label, clipped(reading.Text));
                    continue;
                }
                std::string series = key;
                addLabel(series, "property", line.Name);
                addLabel(series, "text", clipped(reading.Text));
                texts.push_back({ series + "}", "1" });
                continue;
            }
            // Its series are the readings it was worked out from.
            if (line.Meaning == TReadingMeaning::Derived)
                continue;
            const TMetricFamily& family = FamilyOf(line.Unit, line.Meaning, line.Counter);
            const std::size_t index = familyIndex(&family);
            // A family keyed without the reading's name holds one reading of a sensor.
            const std::string_view property = family.ByProperty ? line.Name : std::string_view();
            if (std::find(taken.begin(), taken.end(), std::pair { index, property }) != taken.end())
                continue;
            taken.emplace_back(index, property);
            std::string series = key;
            addNonEmpty(series, "property", property);
            if (&family == &Value && line.Unit != TUnit::None)
                addLabel(series, "unit", UnitSymbol(line.Unit));
            addBounds(key, series, family, line, limits, alarms);
            if (!reading.Ok())
                continue;
            double value = reading.Value;
            if (&family != &Value)
                value = ToMetricUnit(line.Unit, value);
            values[index].push_back({ series + "}", MachineNumber(value) });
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
    writer.Family(SensorState, TWriter::TKind::Gauge, states);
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
