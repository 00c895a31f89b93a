#include "cli.h"

#include "cli/version.h"
#include "errors.h"
#include "platform/os/console.h"
#include "readings.h"
#include "subcommands.h"
#include "text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    constexpr std::string_view ProgramName = "sensorscope-cli";
    constexpr std::string_view ShortUsage
        = "Usage: sensorscope-cli [--help] [--version] "
          "<props|categories|list|show|watch|metrics|serve> [...]\n"
          "Run 'sensorscope-cli --help' or 'sensorscope-cli SUBCOMMAND --help' for more.\n";

    using TRun = std::function<void(const TOutput&)>;

    // The parser and, for each subcommand, what runs when it was given.
    struct TCommandLine {
        CLI::App App { "Shows what the sensor framework knows about this machine's sensors.",
            std::string(ProgramName) };
        bool Json = false;
        TShowOptions Show;
        TWatchOptions Watch;
        TMetricsOptions Metrics;
        std::vector<std::pair<CLI::App*, TRun>> Subcommands;

        TCommandLine()
        {
            App.set_version_flag("--version", Concat({ ProgramName, " ", SENSORSCOPE_VERSION }));
            App.require_subcommand(1);
            App.footer("Exit status: 0 on success, 1 on a runtime failure, 2 on bad usage.\n"
                       "See sensorscope-cli(1) for the output formats and the JSON schema.");
            add("props", "List each sensor kind with its properties.", RunProps);
            add("categories", "Switch the sensor manager on and list each category's sensors.",
                RunCategories);
            CLI::App* list = add("list", "One line per sensor: category, type, name, id.",
                [this](const TOutput& out) { RunList(out, Json); });
            list->add_flag("--json", Json, "Print a JSON array instead.");
            addShow();
            addWatch();
            addExporter();
        }

        CLI::App* add(std::string name, std::string description, TRun run)
        {
            CLI::App* command = App.add_subcommand(std::move(name), std::move(description));
            Subcommands.emplace_back(command, std::move(run));
            return command;
        }

        void addShow()
        {
            CLI::App* show = add("show",
                "Current values, a heading per device and a line per sensor (default: every "
                "sensor).",
                [this](const TOutput& out) { RunShow(out, Show); });
            addPick(show, Show.Pick);
            show->add_flag("--all", Show.All, "Show every sensor (as with no NAME).");
            show->add_flag("--json", Show.Json, "Print a JSON array instead.");
            show->add_flag("--ids", Show.ShowIds, "Also show each sensor's unique id.");
            show->add_flag("-v,--verbose", Show.Verbose,
                "A block per sensor with its category, type, class, maker, model and serial.");
            show->add_flag("-f,--fahrenheit", Show.Fahrenheit, "Temperatures in °F in text.");
        }

        // An option that takes a value, shown in the help as `placeholder`.
        template <class T>
        static CLI::Option* option(CLI::App* command, std::string flags, T& value,
            std::string description, std::string placeholder)
        {
            return command->add_option(std::move(flags), value, std::move(description))
                ->type_name(std::move(placeholder));
        }

        static void addPick(CLI::App* command, TPick& pick)
        {
            command->add_option("NAME", pick.Names,
                "Sensors by device ('coretemp-isa-0000'), name, label, unique id or shell "
                "pattern ('nvme-*', '*fan*'); default: every sensor.");
            std::vector<std::string> categories;
            for (int i = 0; i < SensorCategoryCount; ++i)
                categories.emplace_back(GetEnumName(static_cast<TSensorCategory>(i)));
            option(command, "--category", pick.Category, "Only sensors of this category.", "NAME")
                ->transform(CLI::IsMember(categories, CLI::ignore_case));
        }

        void addWatch()
        {
            CLI::App* watch = add("watch",
                "Live readings with the lowest, highest and average seen; hotplug announced.",
                [this](const TOutput& out) { RunWatch(out, Watch); });
            addPick(watch, Watch.Pick);
            option(watch, "--interval", Watch.Interval,
                "Seconds between refreshes, from 0.01 to 3600 (default 1).", "SECONDS");
            option(watch, "--count", Watch.Count, "Stop after N refreshes.", "N");
            option(watch, "--csv", Watch.CsvPath, "Also log every refresh to FILE.", "FILE");
            watch->add_flag("--plain", Watch.Plain, "Print lines even on a terminal.");
            watch->add_flag("--ids", Watch.ShowIds, "Show unique ids beside the names.");
        }

        void addExporter()
        {
            const auto timeout = [](CLI::App* command, double& seconds) {
                option(command, "--scrape-timeout", seconds,
                    "Seconds a scrape waits for the sensors; readings not read by then are "
                    "counted, not waited for (default 5).",
                    "SECONDS")
                    ->check(CLI::Range(MinScrapeTimeout, MaxScrapeTimeout));
            };
            CLI::App* metrics = add("metrics",
                "Print the Prometheus exposition of every sensor once (for the textfile "
                "collector).",
                [this](const TOutput& out) { RunMetrics(out, Metrics); });
            option(metrics, "-o,--output", Metrics.OutputPath,
                "Write to FILE instead, a regular file replaced in one step (- is standard "
                "output).",
                "FILE");
            addPick(metrics, Metrics.Pick);
            timeout(metrics, Metrics.ScrapeTimeout);
#ifdef SENSORSCOPE_HAVE_SERVE
            // sensorscope-exporter, with what follows: its flags are its own, --help among them.
            CLI::App* serve = add("serve",
                "Run sensorscope-exporter with the arguments that follow: the Prometheus "
                "exposition over HTTP at /metrics and a live page at /, until stopped.",
                [](const TOutput&) {});
            serve->set_help_flag();
            serve->prefix_command();
            serve->allow_extras();
            Subcommands.back().second
                = [serve](const TOutput&) { RunExporterProgram(serve->remaining()); };
#endif
        }

        void Run(const TOutput& out) const
        {
            for (const auto& [command, run] : Subcommands) {
                if (command->parsed())
                    run(out);
            }
        }
    };

    // What went wrong on one line; the ids and device text it quotes made safe for a terminal.
    std::string errorLine(std::string_view what)
    {
        std::string text(what);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return Concat({ ProgramName, ": ", PeopleText(text), "\n" });
    }

    int usage(const TCliIo& io, std::string_view what)
    {
        io.Err(errorLine(what) + std::string(ShortUsage));
        return ExitUsage;
    }

    int failure(const TCliIo& io, std::string_view what)
    {
        io.Err(errorLine(what));
        return ExitFailure;
    }

    // The help of the subcommand that asked for it, ended by a line break.
    std::string helpText(const CLI::App& app, CLI::AppFormatMode mode)
    {
        std::string text = app.help("", mode);
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return text;
    }

    // Where the command line names no command but begins with a word that is none (a typo,
    // "shwo"): that word and the command nearest it. CLI11 leaves such a word unparsed.
    std::string unknownCommand(const TCommandLine& line)
    {
        if (!line.App.get_subcommands().empty())
            return {};
        const std::vector<std::string> left = line.App.remaining();
        if (left.empty() || left.front().empty() || left.front().front() == '-')
            return {};
        std::vector<std::string_view> names;
        for (const auto& command : line.Subcommands)
            names.emplace_back(command.first->get_name());
        const std::string_view nearest = Nearest(left.front(), names);
        std::string text = Concat({ "unknown command \"", left.front(), "\"" });
        if (!nearest.empty())
            text.append("; did you mean \"").append(nearest).append("\"?");
        return text;
    }

    int parse(TCommandLine& line, int argc, const char* const* argv, const TCliIo& io)
    {
        try {
            line.App.parse(argc, argv);
            return -1;
        } catch (const CLI::CallForHelp&) {
            io.Out(helpText(line.App, CLI::AppFormatMode::Normal));
        } catch (const CLI::CallForAllHelp&) {
            io.Out(helpText(line.App, CLI::AppFormatMode::All));
        } catch (const CLI::CallForVersion& e) {
            io.Out(Concat({ e.what(), "\n" }));
        } catch (const CLI::ParseError& e) {
            if (const std::string unknown = unknownCommand(line); !unknown.empty())
                return usage(io, unknown);
            return usage(io, e.what());
        }
        io.Flush();
        return ExitSuccess;
    }
} // namespace

TCliIo ConsoleIo()
{
    TCliIo io;
    io.Out = os::WriteOut;
    io.Err = os::WriteErr;
    io.Flush = os::FlushOut;
    io.StdoutIsTerminal = os::StdoutIsTerminal();
    if (io.StdoutIsTerminal)
        io.Columns = os::TerminalColumns();
    if (const char* noColor = std::getenv("NO_COLOR"))
        io.NoColor = noColor;
    io.Now = [] { return std::chrono::system_clock::now(); };
    io.Steady = [] { return std::chrono::steady_clock::now(); };
    return io;
}

bool UseColour(const TCliIo& io) noexcept
{
    return io.StdoutIsTerminal && (!io.NoColor || io.NoColor->empty());
}

int RunCli(int argc, const char* const* argv, const TCliIo& io)
{
    TCommandLine line;
    if (const int parsed = parse(line, argc, argv, io); parsed >= 0)
        return parsed;
    try {
        const TOutput out(io);
        line.Run(out);
        return ExitSuccess;
    } catch (const EUsage& e) {
        return usage(io, e.what());
    } catch (const ENoSensors& e) {
        io.Err(Concat({ e.what(), "\n" }));
        return ExitFailure;
    } catch (const EFailure& e) {
        return failure(io, e.what());
    } catch (const ESensorManagerException& e) {
        return failure(io, Concat({ "the sensor manager failed: ", e.what() }));
    } catch (const std::exception& e) {
        return failure(io, e.what());
    } catch (...) {
        return failure(io, "an unknown error occurred");
    }
}

int RunCli(int argc, const char* const* argv)
{
    return RunCli(argc, argv, ConsoleIo());
}

} // namespace sensorscope::cli
