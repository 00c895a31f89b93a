// The exporter's own families about itself, as client_golang's process collector and promhttp
// write them for node_exporter: its CPU time, memory, descriptors and start, and the scrapes
// of the metrics it answered. --web.disable-exporter-metrics leaves them out.
#pragma once

#include "exposition.h"

#include <dirent.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace sensorscope::cli {

class TExporterMetrics {
public:
    // The process' files are opened here, once: a scrape reads them again without an open(),
    // which a hung open() elsewhere in the process cannot hold up.
    TExporterMetrics();
    ~TExporterMetrics();
    TExporterMetrics(const TExporterMetrics&) = delete;
    TExporterMetrics& operator=(const TExporterMetrics&) = delete;

    // The answers to scrapes of the metrics, by status.
    void Answered(unsigned status) noexcept;

    // The families, in `format`, with `inFlight` scrapes being answered (this one among them).
    [[nodiscard]] std::string Write(TExpositionFormat format, std::size_t inFlight) const;

    // `families` inserted into `exposition`: before OpenMetrics' closing "# EOF".
    static void Insert(std::string& exposition, std::string_view families);

private:
    static constexpr std::array<unsigned, 3> Statuses { 200, 500, 503 };
    std::array<std::atomic<std::uint64_t>, Statuses.size()> answered_ {};
    int stat_ = -1; // /proc/self/stat
    DIR* descriptors_ = nullptr; // /proc/self/fd
    double bootSeconds_ = 0; // since the epoch, from /proc/stat
    mutable std::mutex mutex_; // over descriptors_
};

} // namespace sensorscope::cli
