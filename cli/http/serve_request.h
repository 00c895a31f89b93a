// What serve knows of one request and of the connections it serves, and the checks a request
// passes before it is answered: its request line, its header fields, its client certificate and
// its credentials (the last off the library's threads, through the password gate).
#pragma once

#include "connection_guard.h"
#include "exporter_metrics.h"
#include "log.h"
#include "page.h"
#include "password_gate.h"
#include "scrape.h"
#include "subcommands.h"
#include "web_access.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

inline constexpr std::size_t ConnectionMemory = 64 * 1024; // request line and headers must fit

// What every connection of every daemon shares.
struct TServer {
    TScrapeWorker* Worker = nullptr;
    double ScrapeTimeout = DefaultScrapeTimeout;
    TConnectionGuard* Guard = nullptr;
    TWebAccess* Web = nullptr;
    TPasswordGate* Passwords = nullptr;
    const TPage* Page = nullptr; // none: no live page, nor its reading
    std::string TelemetryPath;
    unsigned MaxRequests = 0; // 0: no limit
    TExporterMetrics* Metrics = nullptr; // none: the exporter's own families left out
    const TLog* Log = nullptr;
    std::mutex Mutex;
    std::condition_variable Resumed;
    // Connections suspended and not yet resumed: the library stops only without any.
    std::size_t Suspended = 0;
    // Scrapes waiting for the worker, which MaxRequests bounds; password checks are not
    // among them.
    std::size_t Scraping = 0;
};

enum class TCredentialState : std::uint8_t { Unchecked, Checking, Good, Bad, Stopped };

// One request, from its headers to its answer.
struct TRequest {
    std::chrono::steady_clock::time_point Arrival = std::chrono::steady_clock::now();
    bool HeadersChecked = false;
    bool Answered = false;
    bool Submitted = false;
    bool Sensors = false; // the page's reading, not the exposition
    bool Taken = false; // past the checks of its headers and credentials
    bool BadTarget = false; // control bytes or an escaped NUL in it
    std::atomic<TCredentialState> Credentials = TCredentialState::Unchecked;
    std::optional<std::size_t> RawTargetLength; // up to its first NUL
    std::shared_ptr<const TWebState> Web; // taken at the headers, kept to the answer
    std::optional<TScrape> Scrape; // set by the worker, before it resumes the connection
};

// A connection that waits off the library's threads, and its end. The count falls as the
// connection is resumed, not when the library next calls for it: a client gone meanwhile is
// closed without a call, and the library may stop once every suspended connection has been
// resumed.
void SuspendConnection(TServer& server, MHD_Connection* connection);
void ResumeConnection(TServer& server, MHD_Connection* connection);

// The library's callbacks for the request line (MHD_OPTION_URI_LOG_CALLBACK, with `server` as
// their argument) and for the decoding of %XX (MHD_OPTION_UNESCAPE_CALLBACK).
void* OnRequestLine(void* server, const char* uri, MHD_Connection* connection);
std::size_t OnUnescape(void* server, MHD_Connection* connection, char* text);

// The checks of the request line, the header fields and the client certificate, at the first
// call: the answer of a request refused, which closes the connection with its body unread.
std::optional<MHD_Result> RefuseHeaders(TServer& server, MHD_Connection* connection,
    const TRequest& request, const char* url, std::string_view method, const char* version);
// The credentials, where the configuration has users: remembered, or checked by the password
// gate while the connection waits suspended (`waiting`). None where the request goes on.
std::optional<MHD_Result> CheckCredentials(
    TServer& server, MHD_Connection* connection, TRequest& request, bool& waiting);

// The address the connection counts under (AddressKey).
std::string AddressOf(MHD_Connection* connection);

} // namespace sensorscope::cli
