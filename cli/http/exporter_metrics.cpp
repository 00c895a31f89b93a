/*
 * Writes the process' own resource figures and the counts of answered scrapes as exposition text.
 * The constructor opens the /proc handles and reads the boot time; Write then rereads the handles
 * on each call, turns the figures into families and returns the text, which Insert can place into
 * a finished exposition. Answered only bumps atomic counters, and the mutex covers just the
 * directory stream, whose position is shared between calls.
 */
#include "exporter_metrics.h"

#include "readings.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace sensorscope::cli {

namespace {
    // CPU time is in seconds and memory in bytes, already converted from the kernel's ticks and
    // pages.
    struct TProcess {
        double CpuSeconds = 0;
        double VirtualBytes = 0;
        double ResidentBytes = 0;
        double StartSeconds = 0; // since the epoch
    };

    // /proc/self/stat's fields after the command, which may hold spaces and parentheses.
    std::optional<TProcess> readProcess(int stat, double bootSeconds)
    {
        std::array<char, 4096> buffer {};
        // pread at offset 0 gets fresh contents from the descriptor that stays open and moves no
        // shared file position, so parallel calls of Write need no lock here. One byte less than
        // the buffer is asked for.
        const ssize_t size = stat < 0 ? -1 : pread(stat, buffer.data(), buffer.size() - 1, 0);
        if (size <= 0)
            return std::nullopt;
        const std::string text(buffer.data(), static_cast<std::size_t>(size));
        // The last ')' ends the command even if the command holds one itself: "7 (a) b) S 1"
        // leaves " S 1", and so "S" becomes fields[0].
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        std::istringstream rest(text.substr(close + 1));
        std::vector<std::string> fields { std::istream_iterator<std::string>(rest), {} };
        // Field 3 (state) is fields[0]: utime 14, stime 15, starttime 22, vsize 23, rss 24.
        if (fields.size() < 22)
            return std::nullopt;
        // The index is the field's number less 3, so field(14) is fields[11]. stod throws on text
        // that is no number, which is why the lambda is called inside the try below.
        const auto field = [&fields](std::size_t number) { return std::stod(fields[number - 3]); };
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
        try {
            // CPU and start times are in clock ticks: at 100 ticks a second, utime 250 and stime
            // 50 make 3 seconds. The start counts from boot, so the boot time is added. vsize is
            // in bytes already, while rss is in pages.
            return TProcess { (field(14) + field(15)) / ticks, field(23), field(24) * page,
                bootSeconds + field(22) / ticks };
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    double openDescriptors(DIR* directory)
    {
        if (directory == nullptr)
            return 0;
        // The stream stays open between scrapes, so it must be rewound to list the descriptors
        // open now.
        rewinddir(directory);
        double count = 0;
        while (const dirent* entry = readdir(directory)) {
            // This passes over "." and "..", as the other entries are named by descriptor number.
            if (entry->d_name[0] != '.')
                ++count;
        }
        return count - 1; // the directory's own
    }

    // One family of one sample; a counter's name ends in _total, which OpenMetrics' TYPE and
    // HELP lines leave out.
    void family(std::string& out, TExpositionFormat format, std::string_view name,
        std::string_view type, std::string_view help, std::string_view samples)
    {
        std::string_view base = name;
        // Six characters are cut without looking, so a counter's name must end in _total:
        // process_cpu_seconds_total is headed process_cpu_seconds, while its sample line keeps the
        // full name.
        if (format == TExpositionFormat::OpenMetrics && type == "counter")
            base.remove_suffix(std::string_view("_total").size());
        out += "# HELP ";
        out += base;
        out += ' ';
        out += help;
        out += "\n# TYPE ";
        out += base;
        out += ' ';
        out += type;
        out += '\n';
        out += samples;
    }

    std::string sample(std::string_view name, double value)
    {
        return std::string(name) + " " + MachineNumber(value) + "\n";
    }
} // namespace

// A failed open leaves -1 or a null pointer, which the readers and the destructor test for.
TExporterMetrics::TExporterMetrics()
    : stat_(open("/proc/self/stat", O_RDONLY | O_CLOEXEC))
    , descriptors_(opendir("/proc/self/fd"))
{
    std::ifstream procStat("/proc/stat");
    for (std::string line; std::getline(procStat, line);) {
        // The number follows the six characters of "btime ", and the lines after it are not
        // needed.
        if (line.starts_with("btime ")) {
            try {
                bootSeconds_ = std::stod(line.substr(6));
            } catch (const std::exception&) { // NOLINT(bugprone-empty-catch): left at 0
            }
            break;
        }
    }
}

TExporterMetrics::~TExporterMetrics()
{
    if (stat_ >= 0)
        close(stat_);
    if (descriptors_ != nullptr)
        closedir(descriptors_);
}

void TExporterMetrics::Answered(unsigned status) noexcept
{
    // A status that is not in Statuses is not counted. Relaxed order is enough, since no other
    // data depends on these counters.
    for (std::size_t i = 0; i < Statuses.size(); ++i) {
        if (Statuses[i] == status)
            answered_[i].fetch_add(1, std::memory_order_relaxed);
    }
}

std::string TExporterMetrics::Write(TExpositionFormat format, std::size_t inFlight) const
{
    std::string out;
    // Where the stat file can't be read or parsed, these four families are left out and the rest
    // is still written.
    if (const std::optional<TProcess> process = readProcess(stat_, bootSeconds_)) {
        family(out, format, "process_cpu_seconds_total", "counter",
            "Total user and system CPU time spent in seconds.",
            sample("process_cpu_seconds_total", process->CpuSeconds));
        family(out, format, "process_resident_memory_bytes", "gauge",
            "Resident memory size in bytes.",
            sample("process_resident_memory_bytes", process->ResidentBytes));
        family(out, format, "process_virtual_memory_bytes", "gauge",
            "Virtual memory size in bytes.",
            sample("process_virtual_memory_bytes", process->VirtualBytes));
        family(out, format, "process_start_time_seconds", "gauge",
            "Start time of the process since unix epoch in seconds.",
            sample("process_start_time_seconds", process->StartSeconds));
    }
    family(out, format, "process_open_fds", "gauge", "Number of open file descriptors.",
        sample("process_open_fds", [this] {
            // Rewinding and reading move the stream's single position, so two scrapes at once
            // would spoil each other's count. The lock ends with the lambda, before the text is
            // built.
            const std::lock_guard lock(mutex_);
            return openDescriptors(descriptors_);
        }()));
    rlimit limit {};
    // rlim_cur is the soft limit, the one at which opening another descriptor fails.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        family(out, format, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
            sample("process_max_fds", static_cast<double>(limit.rlim_cur)));
    family(out, format, "promhttp_metric_handler_requests_in_flight", "gauge",
        "Current number of scrapes being served.",
        sample("promhttp_metric_handler_requests_in_flight", static_cast<double>(inFlight)));
    std::string answered;
    // Each status gets a sample even at 0, so its series exists from the first scrape on.
    for (std::size_t i = 0; i < Statuses.size(); ++i)
        answered += "promhttp_metric_handler_requests_total{code=\"" + std::to_string(Statuses[i])
            + "\"} " + std::to_string(answered_[i].load(std::memory_order_relaxed)) + "\n";
    family(out, format, "promhttp_metric_handler_requests_total", "counter",
        "Total number of scrapes by HTTP status code.", answered);
    return out;
}

void TExporterMetrics::Insert(std::string& exposition, std::string_view families)
{
    constexpr std::string_view End = "# EOF\n";
    // The families go in six characters before the end, ahead of the closing line; text without
    // that line simply has them appended. They must end in a newline to keep the marker on a line
    // of its own.
    if (exposition.ends_with(End))
        exposition.insert(exposition.size() - End.size(), families);
    else
        exposition += families;
}

} // namespace sensorscope::cli
