/*
 * Parses the exporter's command line and serves with the result. RunExporter calls
 * ParseExporterFlags, which gives either complete options or none and an exit code, as for help,
 * the version or bad usage. Collector names are checked before the parser runs; the parser then
 * writes into local variables and the serve options, and what depends on several flags, such as
 * the addresses and the collectors, is settled after it. From there on failures go to the log,
 * except bad usage found by RunServe, which is reported as the parser's is.
 */
#include "flags.h"

#include "cli/version.h"
#include "errors.h"
#include "platform/sensors/sensors.h"
#include "readings.h"
#include "text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace sensorscope::cli {

using System::Sensors::ESensorManagerException;
using System::Sensors::TSensorManager;

namespace {
    constexpr std::string_view ProgramName = "sensorscope-exporter";
    constexpr std::string_view ShortUsage = "Usage: sensorscope-exporter [FLAGS]\n"
                                            "Run 'sensorscope-exporter --help' for more.\n";

    // node_exporter's names of the same sources, taken as the same switches.
    struct TAlias {
        std::string_view Name;
        std::string_view Source;
    };
    // An alias shares the option of its source: --no-collector.rapl switches powercap off.
    constexpr std::array<TAlias, 3> CollectorAliases { {
        { "thermal_zone", "thermal" },
        { "powersupplyclass", "power_supply" },
        { "rapl", "powercap" },
    } };
    // Has the form of a collector's name behind "--collector.", so the check of names has to let
    // it through.
    constexpr std::string_view DisableDefaults = "disable-defaults";

    // NAME of "--collector.NAME", "--no-collector.NAME" or either with "=VALUE"; none for
    // another argument.
    std::optional<std::string_view> collectorOf(std::string_view argument) noexcept
    {
        // "--no-collector.rapl=false" gives "rapl"; without a "=" find gives npos and substr keeps
        // the whole rest.
        for (const std::string_view prefix : { "--collector.", "--no-collector." }) {
            if (argument.starts_with(prefix)) {
                std::string_view name = argument.substr(prefix.size());
                return name.substr(0, name.find('='));
            }
        }
        return std::nullopt;
    }

    std::string errorLine(std::string_view what)
    {
        // Line breaks become spaces, so that a message of several lines still makes a single line
        // on stderr.
        std::string text(what);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return Concat({ ProgramName, ": ", PeopleText(text), "\n" });
    }

    int usage(const TCliIo& io, std::string_view what)
    {
        io.Err(errorLine(what) + std::string(ShortUsage));
        return ExitUsage;
    }

    std::string helpText(const CLI::App& app)
    {
        std::string text = app.help();
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return text;
    }

    // The help lists a switch as its forms, "--web.page, --no-web.page", without the values
    // the parser gives each form.
    class TFormatter final : public CLI::Formatter {
    public:
        // The library writes a negated form together with its value, as "--no-web.page{false}";
        // only the help text is changed here, not the parsing.
        std::string make_option_name(const CLI::Option* option, bool positional) const override
        {
            std::string name = CLI::Formatter::make_option_name(option, positional);
            for (const std::string_view value : { "{false}", "{true}" }) {
                for (std::size_t at = name.find(value); at != std::string::npos;
                     at = name.find(value))
                    name.erase(at, value.size());
            }
            return name;
        }
    };

    std::string list(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    }
} // namespace

// Sets exitCode only where it returns nothing; with options it leaves it untouched.
std::optional<TExporterOptions> ParseExporterFlags(
    int argc, const char* const* argv, const TCliIo& io, int& exitCode)
{
    const std::vector<std::string> sources = TSensorManager::SourceNames();
    // A collector that does not exist is told as such, with those that do, rather than as an
    // argument the parser did not expect.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // After "--" the rest is not flags, so names there are not checked.
        if (argument == "--")
            break;
        const std::optional<std::string_view> name = collectorOf(argument);
        if (!name || *name == DisableDefaults
            || std::find(sources.begin(), sources.end(), *name) != sources.end()
            || std::any_of(CollectorAliases.begin(), CollectorAliases.end(),
                [&name](const TAlias& alias) { return alias.Name == *name; }))
            continue;
        // The value is cut off: "--collector.foo=1" is reported as "--collector.foo".
        exitCode = usage(io,
            Concat({ argument.substr(0, argument.find('=')),
                ": no such collector; the collectors are ", list(sources) }));
        return std::nullopt;
    }

    TExporterOptions options;
    TServeOptions& serve = options.Serve;
    CLI::App app { "Serves the Prometheus exposition of this machine's sensors over HTTP, with a "
                   "live page of them.",
        std::string(ProgramName) };
    app.set_version_flag("--version", Concat({ ProgramName, " ", SENSORSCOPE_VERSION }));
    app.formatter(std::make_shared<TFormatter>());
    app.footer("Exit status: 0 when stopped by SIGINT or SIGTERM, 1 on a runtime failure, 2 on "
               "bad usage.\nSee sensorscope-exporter(1).");
    // `value` is bound by reference and written during app.parse, so each variable passed here
    // must live until then.
    const auto option
        = [&app](std::string flags, auto& value, std::string description, std::string placeholder) {
              return app.add_option(std::move(flags), value, std::move(description))
                  ->type_name(std::move(placeholder));
          };

    std::vector<std::string> listen;
    std::vector<std::string> oldListen;
    // allow_extra_args(false) holds each use to one value; a list option would otherwise go on
    // taking the arguments after it.
    option("--web.listen-address", listen,
        Concat({ "Address to listen on: HOST:PORT, [IPv6]:PORT, or :PORT for every address; "
                 "HOST a name that resolves or a numeric address. Repeatable (default ",
            DefaultListen, ")." }),
        "[HOST]:PORT")
        ->allow_extra_args(false);
    // Kept apart from `listen`, so that the use of the old flag can be told after parsing.
    option("--listen", oldListen, "Deprecated: --web.listen-address.", "ADDR:PORT")
        ->allow_extra_args(false)
        ->group("Deprecated");
    app.add_flag("--web.systemd-socket,!--no-web.systemd-socket", serve.SystemdSocket,
        "Serve on the sockets systemd passes (socket activation) instead of listening.");
    option("--web.telemetry-path", serve.TelemetryPath,
        "Path under which to expose the metrics (default /metrics).", "PATH");
    std::string webConfig;
    option("--web.config.file", webConfig,
        "TLS, basic auth and headers from FILE, in the format of Prometheus' exporter-toolkit; "
        "changes are taken up while serving.",
        "FILE");
    option("--web.max-requests", serve.MaxRequests,
        "Scrapes answered at once; more get 503. 0 for no limit (default 40).", "N");
    bool noExporterMetrics = false;
    app.add_flag("--web.disable-exporter-metrics", noExporterMetrics,
        "Leave out the exporter's own metrics (process_*, promhttp_*).");
    app.add_flag("--web.page,!--no-web.page", serve.Page,
        "The live page at / and its reading at /api/v1/sensors (default on).");
    option("--page-interval", serve.PageInterval,
        "Seconds between the live page's readings (default 1).", "SECONDS")
        ->check(CLI::Range(MinPageInterval, MaxPageInterval));
    option("--scrape-timeout", serve.ScrapeTimeout,
        "Seconds a scrape waits for the sensors; readings not read by then are counted, not "
        "waited for (default 5).",
        "SECONDS")
        ->check(CLI::Range(MinScrapeTimeout, MaxScrapeTimeout));
    std::string level = "info";
    std::string format = "logfmt";
    option("--log.level", level, "Only log messages of this level or above (default info).",
        "debug|info|warn|error")
        ->check(CLI::IsMember({ "debug", "info", "warn", "error" }));
    option("--log.format", format, "Log as logfmt or JSON (default logfmt).", "logfmt|json")
        ->check(CLI::IsMember({ "logfmt", "json" }));

    // Each source's switch; what is not switched follows --collector.disable-defaults.
    std::map<std::string, bool> switched;
    bool disableDefaults = false;
    // Builds one option with all its forms, for powercap
    // "--collector.powercap,--collector.rapl,!--no-collector.powercap,!--no-collector.rapl". As
    // they are one option, rapl and powercap on the same command line count as a flag given twice.
    for (const std::string& source : sources) {
        std::string names = "--collector." + source;
        std::string negated = "!--no-collector." + source;
        for (const TAlias& alias : CollectorAliases) {
            if (alias.Source == source) {
                names += Concat({ ",--collector.", alias.Name });
                negated += Concat({ ",!--no-collector.", alias.Name });
            }
        }
        // A form marked "!" arrives as a negative count and stores false. `source` is copied
        // because the callback runs at the parse, after the loop variable is gone.
        app.add_flag_function(
               names + "," + negated,
               [&switched, source](std::int64_t count) { switched[source] = count > 0; },
               Concat({ "Read the ", source, " sensors (default on)." }))
            ->group("Collectors");
    }
    app.add_flag("--collector.disable-defaults", disableDefaults,
           "Read only the sources switched on with --collector.NAME.")
        ->group("Collectors");

    // As node_exporter's parser, a flag given twice is refused, a switch too (in either of its
    // forms): only the addresses repeat.
    for (CLI::Option* flag : app.get_options()) {
        if (flag->get_expected_max() == 0 && flag != app.get_help_ptr()
            && flag != app.get_version_ptr())
            flag->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    // Help and version arrive as exceptions derived from ParseError, so their handlers must stand
    // before its own, or a request for help would end as bad usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        io.Out(helpText(app));
        io.Flush();
        exitCode = ExitSuccess;
        return std::nullopt;
    } catch (const CLI::CallForVersion& e) {
        io.Out(Concat({ e.what(), "\n" }));
        io.Flush();
        exitCode = ExitSuccess;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        exitCode = usage(io, e.what());
        return std::nullopt;
    }

    // empty() comes first because front() on an empty string is undefined. "metrics" is refused,
    // "/metrics" passes.
    if (serve.TelemetryPath.empty() || serve.TelemetryPath.front() != '/') {
        exitCode = usage(
            io, Concat({ "--web.telemetry-path ", serve.TelemetryPath, ": a path starts with /" }));
        return std::nullopt;
    }
    // An empty name counts as no file, and WebConfigFile keeps its default.
    if (!webConfig.empty())
        serve.WebConfigFile = webConfig;
    serve.ExporterMetrics = !noExporterMetrics;
    serve.Listen = listen;
    if (!oldListen.empty()) {
        options.Deprecations.emplace_back(
            "--listen is deprecated and will be removed; use --web.listen-address");
        // Both flags add up, the new one's addresses first. ListenFlag changes only where --listen
        // alone gave any.
        serve.Listen.insert(serve.Listen.end(), oldListen.begin(), oldListen.end());
        if (listen.empty())
            serve.ListenFlag = "--listen";
    }
    // Dereferenced without a test because IsMember has let through only the listed names; one
    // added there must also be known to LogLevelNamed or LogFormatNamed.
    options.LogLevel = *LogLevelNamed(level);
    options.LogFormat = *LogFormatNamed(format);
    // A switch given outright wins over the default, wherever it stands on the command line:
    // --collector.disable-defaults with --collector.thermal leaves thermal alone, and
    // --no-collector.thermal by itself leaves all but thermal. The result keeps the order of
    // `sources`.
    for (const std::string& source : sources) {
        const auto found = switched.find(source);
        if (found == switched.end() ? !disableDefaults : found->second)
            options.Collectors.push_back(source);
    }
    return options;
}

int RunExporter(int argc, const char* const* argv, const TCliIo& io)
{
    int exitCode = ExitSuccess;
    std::optional<TExporterOptions> options = ParseExporterFlags(argc, argv, io, exitCode);
    if (!options)
        return exitCode;
    const TLog log(options->LogLevel, options->LogFormat, io.Err, io.Now);
    for (const std::string& deprecation : options->Deprecations)
        log.Warn(deprecation);
    log.Info("Starting sensorscope-exporter", { { "version", SENSORSCOPE_VERSION } });
    log.Info("Enabled collectors", { { "collectors", list(options->Collectors) } });
    TSensorManager::PickSources(options->Collectors);
    // A pointer to the local `log`, valid because RunServe returns before this function does.
    options->Serve.Log = &log;
    try {
        const TOutput out(io);
        RunServe(out, options->Serve);
        return ExitSuccess;
    } catch (const EUsage& e) {
        // Caught before std::exception, from which EUsage derives, so that it still ends with
        // ExitUsage and the short usage rather than as a logged failure.
        return usage(io, e.what());
    } catch (const EFailure& e) {
        log.Error(e.what());
    } catch (const ESensorManagerException& e) {
        log.Error(Concat({ "the sensor manager failed: ", e.what() }));
    } catch (const std::exception& e) {
        log.Error(e.what());
    } catch (...) {
        log.Error("an unknown error occurred");
    }
    // Reached only from the handlers that log.
    return ExitFailure;
}

} // namespace sensorscope::cli
