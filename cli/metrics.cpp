#include "metrics.h"

#include "cli/version.h"
#include "describe.h"
#include "output_file.h"
#include "readings.h"
#include "scrape_worker.h"
#include "subcommands.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <utility>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    // Families of values, in the order they are written.
    constexpr TMetricFamily Temperature { "sensorscope_temperature_celsius", "celsius",
        "Temperature in degrees Celsius." };
    constexpr TMetricFamily ColorTemperature { "sensorscope_color_temperature_kelvin", "kelvin",
        "Correlated colour temperature of the light in kelvin." };
    constexpr TMetricFamily Voltage { "sensorscope_voltage_volts", "volts",
        "Electric potential difference in volts." };
    constexpr TMetricFamily Current { "sensorscope_current_amperes", "amperes",
        "Electric current in amperes." };
    constexpr TMetricFamily Power { "sensorscope_power_watts", "watts", "Power in watts." };
    constexpr TMetricFamily Energy { "sensorscope_energy_joules", "joules",
        "Energy in joules (a battery's watt-hours times 3600)." };
    constexpr TMetricFamily Charge { "sensorscope_charge_coulombs", "coulombs",
        "Electric charge in coulombs (a battery's ampere-hours times 3600)." };
    constexpr TMetricFamily Capacitance { "sensorscope_capacitance_farads", "farads",
        "Capacitance in farads." };
    constexpr TMetricFamily Resistance { "sensorscope_resistance_ohms", "ohms",
        "Electrical resistance in ohms." };
    constexpr TMetricFamily Inductance { "sensorscope_inductance_henries", "henries",
        "Inductance in henries." };
    constexpr TMetricFamily Pressure { "sensorscope_pressure_pascals", "pascals",
        "Pressure in pascals." };
    constexpr TMetricFamily Humidity { "sensorscope_humidity_ratio", "ratio",
        "Relative humidity as a ratio from 0 to 1." };
    constexpr TMetricFamily Level { "sensorscope_level_ratio", "ratio",
        "A percentage reading (battery capacity, confidence, attention) as a ratio from 0 to 1." };
    constexpr TMetricFamily Illuminance { "sensorscope_illuminance_lux", "lux",
        "Illuminance in lux." };
    constexpr TMetricFamily FanSpeed { "sensorscope_fan_speed_rpm", "rpm",
        "Fan speed in revolutions per minute." };
    constexpr TMetricFamily Acceleration { "sensorscope_acceleration_meters_per_second_squared",
        "meters_per_second_squared",
        "Acceleration along one axis in metres per second squared (1 g = 9.80665)." };
    constexpr TMetricFamily AngularVelocity { "sensorscope_angular_velocity_degrees_per_second",
        "degrees_per_second", "Angular velocity about one axis in degrees per second." };
    constexpr TMetricFamily AngularAcceleration {
        "sensorscope_angular_acceleration_degrees_per_second_squared", "degrees_per_second_squared",
        "Angular acceleration about one axis in degrees per second squared."
    };
    constexpr TMetricFamily Speed { "sensorscope_speed_meters_per_second", "meters_per_second",
        "Speed in metres per second." };
    constexpr TMetricFamily Angle { "sensorscope_angle_degrees", "degrees",
        "An angle (heading, tilt) in degrees." };
    constexpr TMetricFamily Latitude { "sensorscope_latitude_degrees", "degrees",
        "Latitude in degrees north." };
    constexpr TMetricFamily Longitude { "sensorscope_longitude_degrees", "degrees",
        "Longitude in degrees east." };
    constexpr TMetricFamily MagneticField { "sensorscope_magnetic_field_teslas", "teslas",
        "Magnetic flux density along one axis in teslas." };
    constexpr TMetricFamily Altitude { "sensorscope_altitude_meters", "meters",
        "Altitude in metres." };
    constexpr TMetricFamily ErrorRadius { "sensorscope_location_error_radius_meters", "meters",
        "Radius of the location's uncertainty in metres." };
    constexpr TMetricFamily Distance { "sensorscope_distance_meters", "meters",
        "Distance in metres." };
    constexpr TMetricFamily Mass { "sensorscope_mass_grams", "grams", "Mass in grams." };
    constexpr TMetricFamily Force { "sensorscope_force_newtons", "newtons", "Force in newtons." };
    constexpr TMetricFamily Frequency { "sensorscope_frequency_hertz", "hertz",
        "Frequency in hertz." };
    constexpr TMetricFamily Value { "sensorscope_value", "",
        "A reading without a unit (switch state, proximity), or in a unit named by its label." };

    constexpr auto valueFamilies = std::to_array<const TMetricFamily*>({ &Temperature,
        &ColorTemperature, &Voltage, &Current, &Power, &Energy, &Charge, &Capacitance, &Resistance,
        &Inductance, &Pressure, &Humidity, &Level, &Illuminance, &FanSpeed, &Acceleration,
        &AngularVelocity, &AngularAcceleration, &Speed, &Angle, &Latitude, &Longitude,
        &MagneticField, &Altitude, &ErrorRadius, &Distance, &Mass, &Force, &Frequency, &Value });

    struct TUnitFamily {
        TUnit Unit;
        std::string_view Property; // empty: any property
        const TMetricFamily* Family;
    };
    // The family of each unit; rows naming a property come before the row for any property of
    // the same unit. A unit without a row goes to sensorscope_value.
    constexpr TUnitFamily unitFamilies[] = {
        { TUnit::Celsius, {}, &Temperature },
        { TUnit::Kelvin, {}, &ColorTemperature },
        { TUnit::Volt, {}, &Voltage },
        { TUnit::Ampere, {}, &Current },
        { TUnit::Watt, {}, &Power },
        { TUnit::Joule, {}, &Energy },
        { TUnit::WattHour, {}, &Energy },
        { TUnit::AmpereHour, {}, &Charge },
        { TUnit::Farad, {}, &Capacitance },
        { TUnit::Ohm, {}, &Resistance },
        { TUnit::Henry, {}, &Inductance },
        { TUnit::Pascal, {}, &Pressure },
        { TUnit::Percent, "Humidity", &Humidity },
        { TUnit::Percent, {}, &Level },
        { TUnit::Lux, {}, &Illuminance },
        { TUnit::Rpm, {}, &FanSpeed },
        { TUnit::StandardGravity, {}, &Acceleration },
        { TUnit::MetrePerSecond, {}, &Speed },
        { TUnit::DegreePerSecond, {}, &AngularVelocity },
        { TUnit::DegreePerSecondSquared, {}, &AngularAcceleration },
        { TUnit::Degree, "Latitude", &Latitude },
        { TUnit::Degree, "Longitude", &Longitude },
        { TUnit::Degree, {}, &Angle },
        { TUnit::Microtesla, {}, &MagneticField },
        { TUnit::Metre, "Altitude", &Altitude },
        { TUnit::Metre, "ErrorRadius", &ErrorRadius },
        { TUnit::Metre, {}, &Distance },
        { TUnit::Kilogram, {}, &Mass },
        { TUnit::Newton, {}, &Force },
        { TUnit::Hertz, {}, &Frequency },
    };
    static_assert(std::all_of(std::begin(unitFamilies), std::end(unitFamilies),
                      [](const TUnitFamily& row) {
                          return row.Family->Unit == UnitInfo(row.Unit).MetricUnit;
                      }),
        "a family's unit is not the Prometheus base unit of the units it takes");

    constexpr bool listed(const TMetricFamily* family)
    {
        return std::find(valueFamilies.begin(), valueFamilies.end(), family) != valueFamilies.end();
    }
    static_assert(std::all_of(std::begin(unitFamilies), std::end(unitFamilies),
                      [](const TUnitFamily& row) { return listed(row.Family); }),
        "a unit's family is missing from valueFamilies");

    constexpr TMetricFamily TextInfo { "sensorscope_text", "",
        "A reading that is a text, in the label text; always 1." };
    constexpr TMetricFamily SensorInfo { "sensorscope_sensor", "",
        "Identity of a sensor the manager lists; always 1." };
    constexpr TMetricFamily ReadErrors { "sensorscope_read_errors", "",
        "Readings that gave no value since the exporter started, by reason." };
    constexpr TMetricFamily ScrapeDuration { "sensorscope_scrape_duration_seconds", "seconds",
        "Time this scrape took to list and read the sensors." };
    constexpr TMetricFamily BuildInfo { "sensorscope_build", "",
        "The version of sensorscope that serves these metrics; always 1." };

    // Texts longer than this are cut at a character boundary: a label is no log.
    constexpr std::size_t MaxTextLabel = 1024;

    // One q-value parameter of a header element ("q=0.5"), 1 where there is none.
    double qualityOf(std::string_view parameters)
    {
        while (!parameters.empty()) {
            const std::size_t semicolon = parameters.find(';');
            std::string_view parameter = parameters.substr(0, semicolon);
            parameters.remove_prefix(
                semicolon == std::string_view::npos ? parameters.size() : semicolon + 1);
            while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t'))
                parameter.remove_prefix(1);
            if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q')
                || parameter[1] != '=')
                continue;
            parameter.remove_prefix(2);
            double q = 0.0;
            const auto [end, error]
                = std::from_chars(parameter.data(), parameter.data() + parameter.size(), q);
            if (error != std::errc() || q < 0.0)
                return 0.0;
            return std::min(q, 1.0);
        }
        return 1.0;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }

    std::string_view trim(std::string_view text) noexcept
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Calls `element(value, q)` for every comma-separated element of an HTTP list header.
    template <class F> void forEachElement(std::string_view header, F element)
    {
        while (!header.empty()) {
            const std::size_t comma = header.find(',');
            const std::string_view item = header.substr(0, comma);
            header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
            const std::size_t semicolon = item.find(';');
            const std::string value = lower(trim(item.substr(0, semicolon)));
            const double q
                = semicolon == std::string_view::npos ? 1.0 : qualityOf(item.substr(semicolon + 1));
            if (!value.empty())
                element(value, q);
        }
    }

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

    std::string sensorLabels(const TSampledSensor& sensor)
    {
        std::string labels;
        addLabel(labels, "name", sensor.Name);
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

TExpositionFormat NegotiateFormat(std::string_view accept)
{
    double openMetrics = 0.0;
    double text = 0.0;
    forEachElement(accept, [&](const std::string& type, double q) {
        if (type == "application/openmetrics-text")
            openMetrics = std::max(openMetrics, q);
        else if (type == "text/plain" || type == "text/*" || type == "*/*")
            text = std::max(text, q);
    });
    return openMetrics > 0.0 && openMetrics >= text ? TExpositionFormat::OpenMetrics
                                                    : TExpositionFormat::Text;
}

bool AcceptsGzip(std::string_view acceptEncoding)
{
    std::optional<double> gzip;
    double any = 0.0;
    forEachElement(acceptEncoding, [&](const std::string& coding, double q) {
        if (coding == "gzip" || coding == "x-gzip")
            gzip = std::max(gzip.value_or(0.0), q);
        else if (coding == "*")
            any = std::max(any, q);
    });
    return gzip ? *gzip > 0.0 : any > 0.0;
}

std::string_view ContentType(TExpositionFormat format) noexcept
{
    return format == TExpositionFormat::OpenMetrics
        ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
        : "text/plain; version=0.0.4; charset=utf-8";
}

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
        default:
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

const TMetricFamily& FamilyOf(TUnit unit, std::string_view property) noexcept
{
    for (const TUnitFamily& row : unitFamilies) {
        if (row.Unit == unit && (row.Property.empty() || row.Property == property))
            return *row.Family;
    }
    return Value;
}

std::string WriteExposition(const TScrape& scrape, TExpositionFormat format)
{
    std::vector<std::vector<TSeries>> values(valueFamilies.size());
    std::vector<TSeries> texts;
    std::vector<TSeries> infos;
    std::set<std::pair<std::string_view, std::string_view>> seen; // (id, property)
    std::set<std::string_view> seenSensors;
    for (const TSampledSensor& sensor : scrape.Sensors) {
        if (!seenSensors.insert(sensor.Id).second)
            continue;
        const std::string labels = sensorLabels(sensor);
        std::string info = labels;
        addLabel(info, "id", sensor.Id);
        addLabel(info, "manufacturer", sensor.Manufacturer);
        addLabel(info, "model", sensor.Model);
        addLabel(info, "serial", sensor.Serial);
        infos.push_back({ info + "}", "1" });
        for (const TReadingLine& line : sensor.Readings) {
            const TReading& reading = line.Reading;
            if (reading.Status != TReadStatus::Ok || !seen.emplace(sensor.Id, line.Name).second)
                continue;
            std::string series = labels;
            addLabel(series, "property", line.Name);
            addLabel(series, "id", sensor.Id);
            if (reading.IsText) {
                // Scanned codes and tags would make a series per scan, and may be personal.
                if (sensor.Category == GetEnumName(TSensorCategory::Scanner))
                    continue;
                addLabel(series, "text", clipped(reading.Text));
                texts.push_back({ series + "}", "1" });
                continue;
            }
            const TMetricFamily& family = FamilyOf(line.Unit, line.Name);
            double value = reading.Value;
            if (&family != &Value)
                value = ToMetricUnit(line.Unit, value);
            else if (line.Unit != TUnit::None)
                addLabel(series, "unit", UnitSymbol(line.Unit));
            const auto at = static_cast<std::size_t>(
                std::find(valueFamilies.begin(), valueFamilies.end(), &family)
                - valueFamilies.begin());
            values[at].push_back({ series + "}", MachineNumber(value) });
        }
    }

    TWriter writer(format);
    for (std::size_t i = 0; i < valueFamilies.size(); ++i)
        writer.Family(*valueFamilies[i], TWriter::TKind::Gauge, values[i]);
    writer.Family(TextInfo, TWriter::TKind::Info, texts);
    writer.Family(SensorInfo, TWriter::TKind::Info, infos);
    std::vector<TSeries> errors;
    for (std::size_t i = 0; i < ReadErrorReasons.size(); ++i) {
        std::string labels;
        addLabel(labels, "reason", ReadErrorReasons[i]);
        errors.push_back({ labels + "}", std::to_string(scrape.ReadErrors[i]) });
    }
    writer.Family(ReadErrors, TWriter::TKind::Counter, errors);
    writer.Family(
        ScrapeDuration, TWriter::TKind::Gauge, { { {}, MachineNumber(scrape.DurationSeconds) } });
    std::string build;
    addLabel(build, "version", SENSORSCOPE_VERSION);
    writer.Family(BuildInfo, TWriter::TKind::Info, { { build + "}", "1" } });
    return writer.Finish();
}

namespace {
    // Device names with control characters in them would retitle or clear a terminal.
    std::string forTerminal(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            out.append(PeopleText(text.substr(0, end)));
            if (end == std::string_view::npos)
                break;
            out.push_back('\n');
            text.remove_prefix(end + 1);
        }
        return out;
    }
} // namespace

void RunMetrics(const TOutput& out, const TMetricsOptions& options)
{
    TScrapeWorker worker;
    const TScrape scrape = worker.Scrape(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(options.ScrapeTimeout)));
    if (scrape.Failure)
        throw EFailure(*scrape.Failure);
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text);
    if (options.OutputPath && *options.OutputPath != "-")
        ReplaceFile(*options.OutputPath, text);
    else if (out.Io().StdoutIsTerminal)
        out.Write(forTerminal(text));
    else
        out.Write(text);
    out.Flush();
    if (!worker.Stop(std::chrono::seconds(1))) {
        // A read still hangs on the worker thread, which uses the manager: leave without
        // destroying it. What was read is written.
        std::_Exit(ExitSuccess);
    }
}

} // namespace sensorscope::cli
