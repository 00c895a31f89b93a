// `serve`: the exposition over HTTP, with libmicrohttpd. Requests are answered by a small pool
// of the library's threads, which never wait for the sensors: a scrape suspends its connection
// and the scrape worker resumes it with the answer.
#include "serve.h"
#include "connection_guard.h"
#include "exporter_metrics.h"
#include "http_answer.h"
#include "http_request.h"
#include "page.h"
#include "password_gate.h"
#include "plain_on_tls.h"
#include "scrape.h"
#include "sensors_api.h"
#include "serve_daemon.h"
#include "serve_listen.h"
#include "serve_negotiation.h"
#include "serve_request.h"
#include "stop_signals.h"
#include "text.h"
#include "web_access.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace sensorscope::cli {

namespace {
    // A client that opens more is refused the rest, so that one address never takes the room
    // of the others; a Prometheus server keeps one connection per target.
    constexpr unsigned PerAddressLimit = 64;
    // Good passwords are remembered this long, this many at most.
    constexpr std::chrono::seconds RememberPasswords { 60 };
    constexpr std::size_t RememberedPasswords = 256;
    constexpr std::chrono::seconds HeaderTimeout { 5 };

    // What / answers without the live page: where the metrics are, as node_exporter's does.
    std::string LandingPage(std::string_view metricsPath)
    {
        std::string href;
        for (const char c : metricsPath) {
            switch (c) {
            case '&':
                href += "&amp;";
                break;
            case '<':
                href += "&lt;";
                break;
            case '>':
                href += "&gt;";
                break;
            case '"':
                href += "&quot;";
                break;
            default:
                href += c;
            }
        }
        return Concat({ "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                        "<title>sensorscope exporter</title></head>\n<body><h1>sensorscope "
                        "exporter</h1>\n<p><a href=\"",
            href, "\">Metrics</a></p>\n</body></html>\n" });
    }

    MHD_Result answerScrape(
        TServer& server, MHD_Connection* connection, const TScrape& scrape, bool sensors)
    {
        if (scrape.Failure) {
            if (!sensors && server.Metrics != nullptr)
                server.Metrics->Answered(MHD_HTTP_SERVICE_UNAVAILABLE);
            return Error(connection, MHD_HTTP_SERVICE_UNAVAILABLE, *scrape.Failure);
        }
        const TExpositionFormat format = NegotiateFormat(Header(connection, "Accept"));
        std::string body = sensors ? SensorsDocument(scrape) : WriteExposition(scrape, format);
        if (!sensors && server.Metrics != nullptr) {
            std::size_t inFlight = 1; // this one, no longer counted as waiting
            {
                const std::lock_guard lock(server.Mutex);
                inFlight += server.Scraping;
            }
            server.Metrics->Answered(MHD_HTTP_OK);
            TExporterMetrics::Insert(body, server.Metrics->Write(format, inFlight));
        }
        const std::string_view type = sensors ? "application/json" : ContentType(format);
        const std::string vary = sensors ? "Accept-Encoding" : "Accept, Accept-Encoding";
        if (NegotiateCoding(Header(connection, "Accept-Encoding")) == TContentCoding::Gzip) {
            if (std::optional<std::string> packed = Gzip(body))
                return Respond(connection, MHD_HTTP_OK, *packed, type,
                    { { MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip" }, { MHD_HTTP_HEADER_VARY, vary },
                        { MHD_HTTP_HEADER_CACHE_CONTROL, "no-store" } });
        }
        return Respond(connection, MHD_HTTP_OK, body, type,
            { { MHD_HTTP_HEADER_VARY, vary }, { MHD_HTTP_HEADER_CACHE_CONTROL, "no-store" } });
    }

    MHD_Result serveScrape(TServer& server, MHD_Connection* connection, TRequest& request)
    {
        if (server.Log != nullptr && server.Log->Enabled(TLogLevel::Debug)) {
            const TScrape& scrape = *request.Scrape;
            const double seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - request.Arrival)
                      .count();
            const std::string took = MachineNumber(seconds);
            const std::string sensors = std::to_string(scrape.Sensors.size());
            const std::string missed = std::to_string(scrape.Missed);
            const std::string_view path
                = request.Sensors ? SensorsApiPath : std::string_view(server.TelemetryPath);
            if (scrape.Failure)
                server.Log->Debug("Scrape answered",
                    { { "path", path }, { "seconds", took }, { "failure", *scrape.Failure } });
            else
                server.Log->Debug("Scrape answered",
                    { { "path", path }, { "seconds", took }, { "sensors", sensors },
                        { "missed", missed } });
        }
        const MHD_Result result
            = answerScrape(server, connection, *request.Scrape, request.Sensors);
        // The answer holds a copy: the scrape's sensors go now, not with the request.
        request.Scrape.reset();
#ifdef M_ARENA_MAX
        // A scrape's texts and sensors are freed by now: their pages go back to the system
        // instead of staying in the exporter's memory until the next one.
        malloc_trim(0);
#endif
        return result;
    }

    // The connection waits, off the library's threads, until the worker has the scrape.
    MHD_Result startScrape(TServer& server, MHD_Connection* connection, TRequest& request)
    {
        if (!NegotiateCoding(Header(connection, "Accept-Encoding")))
            return Error(connection, MHD_HTTP_NOT_ACCEPTABLE,
                "neither gzip nor identity is acceptable to this client");
        {
            const std::lock_guard lock(server.Mutex);
            if (server.MaxRequests != 0 && server.Scraping >= server.MaxRequests) {
                if (!request.Sensors && server.Metrics != nullptr)
                    server.Metrics->Answered(MHD_HTTP_SERVICE_UNAVAILABLE);
                return Error(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                    Concat({ "Limit of concurrent requests reached (",
                        std::to_string(server.MaxRequests), "), try again later." }));
            }
            ++server.Scraping;
        }
        request.Submitted = true;
        SuspendConnection(server, connection);
        const std::chrono::nanoseconds deadline = ScrapeDeadline(
            Header(connection, "X-Prometheus-Scrape-Timeout-Seconds"), server.ScrapeTimeout);
        server.Worker->Submit(
            request.Arrival, deadline,
            [&server, &request, connection](TScrape scrape) {
                request.Scrape = std::move(scrape);
                {
                    const std::lock_guard lock(server.Mutex);
                    --server.Scraping;
                }
                ResumeConnection(server, connection);
            },
            request.Sensors ? TScrapeFor::Page : TScrapeFor::Exposition);
        return MHD_YES;
    }

    MHD_Result handle(TServer& server, MHD_Connection* connection, TRequest& request,
        const char* url, const char* method, const char* version, std::size_t& uploadSize)
    {
        if (request.Answered) {
            uploadSize = 0;
            return MHD_YES;
        }
        if (!request.HeadersChecked) {
            request.HeadersChecked = true;
            server.Guard->HeadersIn(connection);
            if (std::optional<MHD_Result> refused
                = RefuseHeaders(server, connection, request, url, method, version)) {
                request.Answered = true;
                return *refused;
            }
        }
        if (!request.Taken) {
            bool waiting = false;
            if (std::optional<MHD_Result> result
                = CheckCredentials(server, connection, request, waiting)) {
                request.Answered = !waiting;
                return *result;
            }
            request.Taken = true;
            // The rest is answered once the (empty) body is in, so that the connection may be
            // kept alive.
            return MHD_YES;
        }
        if (request.Scrape) {
            request.Answered = true;
            return serveScrape(server, connection, request);
        }
        if (uploadSize != 0) {
            request.Answered = true;
            return Error(connection, MHD_HTTP_BAD_REQUEST, "a GET request has no body");
        }
        const std::string_view path = *TargetPath(url);
        if (path == server.TelemetryPath || (server.Page != nullptr && path == SensorsApiPath)) {
            request.Sensors = path != server.TelemetryPath;
            if (request.Submitted)
                return MHD_YES;
            const MHD_Result result = startScrape(server, connection, request);
            request.Answered = !request.Submitted;
            return result;
        }
        request.Answered = true;
        if (server.Page != nullptr) {
            if (const std::optional<TPageAnswer> file = server.Page->Find(path))
                return Respond(connection, file->Status, file->Body, file->ContentType);
        } else if (path == "/") {
            return Respond(connection, MHD_HTTP_OK, LandingPage(server.TelemetryPath),
                "text/html; charset=utf-8");
        }
        return Error(connection, MHD_HTTP_NOT_FOUND,
            Concat({ "not found; the metrics are at ", server.TelemetryPath }));
    }

} // namespace

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
    const char* version, const char* /*uploadData*/, std::size_t* uploadSize, void** state)
{
    TServer& server = *static_cast<TServer*>(cls);
    if (*state == nullptr)
        *state = new TRequest; // NOLINT(cppcoreguidelines-owning-memory): freed on completion
    TRequest& request = *static_cast<TRequest*>(*state);
    if (!request.Web)
        request.Web = server.Web->Current();
    const TAnsweringUnder under(request.Web.get());
    const MHD_Result result
        = handle(server, connection, request, url, method, version, *uploadSize);
    return result;
}

namespace {
    // Every connection is a descriptor: the soft limit (1,024 on most systems) would refuse
    // clients before the connection limit is reached.
    void raiseOpenFileLimit() noexcept
    {
        rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, AcceptedLimit * 2 + 256);
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    std::string_view schemeOf(const TWebState& web)
    {
        return web.Config.Tls ? "https" : "http";
    }
} // namespace

void RunServe(const TOutput& out, const TServeOptions& options)
{
#ifdef M_ARENA_MAX
    // Scrapes are read one at a time: one malloc arena for every thread instead of one each
    // saves a third of the exporter's own memory and costs nothing.
    mallopt(M_ARENA_MAX, 1);
    // A fixed threshold: the buffers of a scrape (gzip's state among them) are mapped and
    // unmapped, instead of raising the threshold and growing the heap under many clients.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // glibc sets its heap up on the first call into it, and that setup is not safe from two
    // threads at once. Where another allocator stands in for glibc's (a sanitizer's, or one
    // preloaded), nothing has called into it yet and mallopt may not reach it: the first call
    // would be the trim after a scrape, from both of the server's threads together, with a
    // crash in the trim or an arena counted off twice when those threads end. It is made
    // here, before any of them starts.
    malloc_trim(0);
#endif
    const TLog quiet(TLogLevel::Error, TLogFormat::Logfmt, out.Io().Err);
    const TLog& log = options.Log != nullptr ? *options.Log : quiet;
    std::optional<TWebAccess> web;
    try {
        web.emplace(options.WebConfigFile
                ? std::optional<std::filesystem::path>(*options.WebConfigFile)
                : std::nullopt);
    } catch (const EWebConfig& e) {
        throw EUsage(Concat({ "--web.config.file ", e.what() }));
    }
    std::vector<std::string> listen = options.Listen;
    if (listen.empty())
        listen.emplace_back(DefaultListen);
    // Before any thread starts, so that every thread inherits the blocked stop signals and
    // they reach the wait below.
    TStopSignals stop;
    std::vector<TListenSocket> sockets
        = options.SystemdSocket ? SystemdSockets() : ListenOn(listen, options.ListenFlag);

    raiseOpenFileLimit();
    auto worker = std::make_unique<TScrapeWorker>();
    TConnectionGuard guard(&socketOf, HeaderTimeout, ConnectionLimit, PerAddressLimit);
    TPasswordGate passwords(
        PasswordWorkers(), GnutlsHmac(), RememberPasswords, RememberedPasswords);
    TServer server;
    server.Worker = worker.get();
    server.ScrapeTimeout = options.ScrapeTimeout;
    server.Guard = &guard;
    server.Web = &*web;
    server.Passwords = &passwords;
    server.TelemetryPath = options.TelemetryPath;
    server.MaxRequests = options.MaxRequests;
    server.Log = &log;
    TExporterMetrics exporterMetrics;
    if (options.ExporterMetrics)
        server.Metrics = &exporterMetrics;
    const auto warn = [&log](std::string_view what) { log.Warn(what); };
    std::optional<TPage> page;
    if (options.Page) {
        page.emplace(options.PageInterval, std::string(SystemChartJs), warn);
        server.Page = &*page;
    }
    const auto deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(options.ScrapeTimeout));
    // A manager that cannot start ends the exporter here, not in every scrape; the first
    // scrape then finds the sensors listed.
    if (std::optional<std::string> failure = worker->Start(deadline)) {
        worker->Stop(std::chrono::seconds(1));
        throw EFailure(*failure);
    }
    std::vector<TListener> listeners;
    std::vector<TListener> retired;
    for (TListenSocket& socket : sockets) {
        TListener listener { socket.Fd(), socket.Bound(), socket.Ipv6(), web->Current(), {} };
        listener.Daemon = startDaemon(listener.Fd, listener.Ipv6, server, *listener.Web);
        socket.Release();
        const std::string origin = Concat({ schemeOf(*listener.Web), "://", listener.Bound });
        log.Info("Listening on",
            { { "address", listener.Bound },
                { "tls", listener.Web->Config.Tls ? "true" : "false" } });
        log.Info("Serving metrics", { { "url", Concat({ origin, server.TelemetryPath }) } });
        if (server.Page != nullptr) {
            log.Info("Serving the live page", { { "url", Concat({ origin, "/" }) } });
            log.Info("Serving the live page's readings",
                { { "url", Concat({ origin, SensorsApiPath }) } });
        }
        listeners.push_back(std::move(listener));
    }
    out.Flush();

    while (stop.Sleep(std::chrono::seconds(1))) {
        const std::shared_ptr<const TWebState> previous = web->Current();
        if (!web->Reload(warn))
            continue;
        passwords.Forget();
        try {
            relisten(
                listeners, retired, server, web->Current(), deadline + std::chrono::seconds(1));
            log.Info("The web configuration changed", { { "file", *options.WebConfigFile } });
        } catch (const EFailure& e) {
            web->Reject(previous);
            warn(Concat({ e.what(), "; the last good configuration stays in force" }));
            continue;
        }
        for (const std::string& change :
            ProtectionChanges(previous->Config, web->Current()->Config))
            log.Warn("The protection changed",
                { { "file", *options.WebConfigFile }, { "change", change } });
    }
    // The scrapes still waiting are answered with what they have, and the password checks
    // with 503; the library cannot stop while a connection is suspended.
    passwords.Stop(std::chrono::nanoseconds::zero());
    const bool readersDone = worker->Stop(std::chrono::milliseconds(300));
    const bool checksDone = passwords.Stop(std::chrono::milliseconds(50));
    {
        std::unique_lock lock(server.Mutex);
        server.Resumed.wait_for(
            lock, std::chrono::milliseconds(100), [&] { return server.Suspended == 0; });
    }
    listeners.clear();
    retired.clear();
    if (!readersDone || !checksDone) {
        // A reader still hangs in a read, with the manager, or a worker in a slow hash: leave
        // without destroying them.
        out.Flush();
        std::_Exit(ExitSuccess);
    }
}

} // namespace sensorscope::cli
