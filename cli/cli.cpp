#include "cli.h"

#include "cli/version.h"
#include "platform/os/console.h"
#include "subcommands.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <sstream>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    constexpr std::string_view ProgramName = "sensorscope-cli";
    constexpr std::string_view ShortUsage
        = "Usage: sensorscope-cli [--help] [--version] <props|categories|list|show|watch> [...]\n"
          "Run 'sensorscope-cli --help' or 'sensorscope-cli SUBCOMMAND --help' for more.\n";

    struct TCommandLine {
        CLI::App App { "Shows what the sensor framework knows about this machine's sensors.",
            std::string(ProgramName) };
        bool Json = false;
        TShowOptions Show;
        TWatchOptions Watch;
        CLI::App* Props = nullptr;
        CLI::App* Categories = nullptr;
        CLI::App* List = nullptr;
        CLI::App* ShowCommand = nullptr;
        CLI::App* WatchCommand = nullptr;

        TCommandLine()
        {
            App.set_version_flag("--version", std::string(ProgramName) + " " + SENSORSCOPE_VERSION);
            App.require_subcommand(1);
            App.footer("Exit status: 0 on success, 1 on a runtime failure, 2 on bad usage.\n"
                       "See sensorscope-cli(1) for the output formats and the JSON schema.");
            Props = App.add_subcommand("props", "List each sensor kind with its properties.");
            Categories = App.add_subcommand(
                "categories", "Switch the sensor manager on and list each category's sensors.");
            List = App.add_subcommand("list", "One line per sensor: category, type, name, id.");
            List->add_flag("--json", Json, "Print a JSON array instead.");
            addShow();
            addWatch();
        }

        void addShow()
        {
            ShowCommand = App.add_subcommand(
                "show", "Identity and current values of the sensors with these unique ids.");
            ShowCommand->add_option("ID", Show.Ids, "Unique ids, as 'list' prints them.");
            ShowCommand->add_flag("--all", Show.All, "Show every sensor.");
            ShowCommand->add_flag("--json", Show.Json, "Print a JSON array instead.");
        }

        void addWatch()
        {
            WatchCommand = App.add_subcommand(
                "watch", "Live readings with minimum, maximum and average; hotplug announced.");
            WatchCommand->add_option(
                "ID", Watch.Ids, "Unique ids to watch (default: every sensor).");
            WatchCommand
                ->add_option("--interval", Watch.Interval,
                    "Seconds between refreshes, from 0.01 to 3600 (default 1).")
                ->type_name("SECONDS");
            WatchCommand->add_option("--count", Watch.Count, "Stop after N refreshes.")
                ->type_name("N");
            WatchCommand->add_option("--csv", Watch.CsvPath, "Also log every refresh to FILE.")
                ->type_name("FILE");
        }
    };

    void run(TCommandLine& line, const TOutput& out)
    {
        if (line.Props->parsed())
            RunProps(out);
        else if (line.Categories->parsed())
            RunCategories(out);
        else if (line.List->parsed())
            RunList(out, line.Json);
        else if (line.ShowCommand->parsed())
            RunShow(out, line.Show);
        else if (line.WatchCommand->parsed())
            RunWatch(out, line.Watch);
    }

    std::string errorLine(std::string_view what)
    {
        std::string text = std::string(ProgramName) + ": ";
        for (char c : what)
            text += c == '\n' ? ' ' : c;
        return text + "\n";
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
            io.Out(std::string(e.what()) + "\n");
        } catch (const CLI::ParseError& e) {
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
    if (const char* noColor = std::getenv("NO_COLOR"))
        io.NoColor = noColor;
    io.Now = [] { return std::chrono::system_clock::now(); };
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
        run(line, out);
        return ExitSuccess;
    } catch (const EUsage& e) {
        return usage(io, e.what());
    } catch (const EFailure& e) {
        return failure(io, e.what());
    } catch (const ESensorManagerException& e) {
        return failure(io, "the sensor manager failed: " + std::string(e.what()));
    } catch (const std::exception& e) {
        return failure(io, e.what());
    }
}

int RunCli(int argc, const char* const* argv)
{
    return RunCli(argc, argv, ConsoleIo());
}

} // namespace sensorscope::cli
