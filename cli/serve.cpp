// `serve`: the exposition over HTTP, with libmicrohttpd. Requests are answered by a small pool
// of the library's threads; every scrape is read by the one TScrapeWorker thread.
#include "platform/os/runtime_library.h"
#include "scrape.h"
#include "serve_listen.h"
#include "serve_negotiation.h"
#include "stop_signals.h"
#include "subcommands.h"
#include "text.h"

#include <microhttpd.h>

#include <malloc.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace sensorscope::cli {

namespace {
    // libmicrohttpd, opened when serve starts instead of linked: every other command would
    // otherwise load it, and the TLS libraries it brings, at each start.
    struct TMicrohttpd {
        os::TRuntimeLibrary Library { SENSORSCOPE_MICROHTTPD_SONAME };
        decltype(&::MHD_add_response_header) AddResponseHeader = nullptr;
        decltype(&::MHD_create_response_from_buffer) CreateResponseFromBuffer = nullptr;
        decltype(&::MHD_destroy_response) DestroyResponse = nullptr;
        decltype(&::MHD_lookup_connection_value) LookupConnectionValue = nullptr;
        decltype(&::MHD_queue_response) QueueResponse = nullptr;
        decltype(&::MHD_start_daemon) StartDaemon = nullptr;
        decltype(&::MHD_stop_daemon) StopDaemon = nullptr;

        TMicrohttpd()
        {
            Library.Bind(AddResponseHeader, "MHD_add_response_header");
            Library.Bind(CreateResponseFromBuffer, "MHD_create_response_from_buffer");
            Library.Bind(DestroyResponse, "MHD_destroy_response");
            Library.Bind(LookupConnectionValue, "MHD_lookup_connection_value");
            Library.Bind(QueueResponse, "MHD_queue_response");
            Library.Bind(StartDaemon, "MHD_start_daemon");
            Library.Bind(StopDaemon, "MHD_stop_daemon");
        }
    };

    // Opened at the first call, by the thread that starts serving, before any daemon exists,
    // and kept for the life of the process.
    const TMicrohttpd& Http()
    {
        static const TMicrohttpd http;
        if (!http.Library.Complete())
            throw EFailure(Concat({ "cannot serve: ", http.Library.Error() }));
        return http;
    }

    constexpr unsigned PoolThreads = 2;
    constexpr unsigned ConnectionLimit = 1000;
    constexpr unsigned IdleTimeoutSeconds = 10;
    constexpr std::size_t ConnectionMemory = 64 * 1024; // request line and headers must fit

    constexpr std::string_view IndexPage
        = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<title>sensorscope exporter</title></head>\n<body><h1>sensorscope exporter</h1>\n"
          "<p>The machine's sensors for Prometheus: <a href=\"/metrics\">/metrics</a>.</p>\n"
          "</body></html>\n";

    struct TContext {
        TScrapeWorker* Worker;
        std::chrono::nanoseconds Deadline;
    };

    MHD_Result respond(MHD_Connection* connection, unsigned status, std::string_view body,
        std::string_view contentType,
        std::initializer_list<std::pair<const char*, std::string>> headers = {})
    {
        MHD_Response* response = Http().CreateResponseFromBuffer(
            body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr)
            return MHD_NO;
        Http().AddResponseHeader(
            response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(contentType).c_str());
        for (const auto& [name, value] : headers)
            Http().AddResponseHeader(response, name, value.c_str());
        const MHD_Result result = Http().QueueResponse(connection, status, response);
        Http().DestroyResponse(response);
        return result;
    }

    MHD_Result error(MHD_Connection* connection, unsigned status, std::string_view text,
        std::initializer_list<std::pair<const char*, std::string>> headers = {})
    {
        return respond(
            connection, status, Concat({ text, "\n" }), "text/plain; charset=utf-8", headers);
    }

    std::string_view header(MHD_Connection* connection, const char* name)
    {
        const char* value = Http().LookupConnectionValue(connection, MHD_HEADER_KIND, name);
        return value == nullptr ? std::string_view {} : std::string_view(value);
    }

    // The deadline of this scrape: ours, or a little less than the scraper's own timeout
    // where it says so and that is shorter.
    std::chrono::nanoseconds deadlineFor(MHD_Connection* connection, std::chrono::nanoseconds own)
    {
        const std::string_view given = header(connection, "X-Prometheus-Scrape-Timeout-Seconds");
        double seconds = 0.0;
        const auto [end, failure]
            = std::from_chars(given.data(), given.data() + given.size(), seconds);
        if (given.empty() || failure != std::errc() || !std::isfinite(seconds) || seconds <= 0.0)
            return own;
        const auto theirs = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds * 0.9));
        return std::min(own, theirs);
    }

    MHD_Result answerMetrics(const TContext& context, MHD_Connection* connection)
    {
        const TScrape scrape = context.Worker->Scrape(deadlineFor(connection, context.Deadline));
        if (scrape.Failure)
            return error(connection, MHD_HTTP_SERVICE_UNAVAILABLE, *scrape.Failure);
        const TExpositionFormat format = NegotiateFormat(header(connection, "Accept"));
        std::string body = WriteExposition(scrape, format);
        const std::string vary = "Accept, Accept-Encoding";
        if (AcceptsGzip(header(connection, "Accept-Encoding"))) {
            if (std::optional<std::string> packed = Gzip(body))
                return respond(connection, MHD_HTTP_OK, *packed, ContentType(format),
                    { { MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip" },
                        { MHD_HTTP_HEADER_VARY, vary } });
        }
        return respond(
            connection, MHD_HTTP_OK, body, ContentType(format), { { MHD_HTTP_HEADER_VARY, vary } });
    }

    MHD_Result serveMetrics(const TContext& context, MHD_Connection* connection)
    {
        const MHD_Result result = answerMetrics(context, connection);
#ifdef M_ARENA_MAX
        // A scrape's texts are freed by now: their pages go back to the system instead of
        // staying in the exporter's memory until the next one.
        malloc_trim(0);
#endif
        return result;
    }

    MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
        const char* version, const char* /*uploadData*/, std::size_t* uploadSize, void** state)
    {
        // The first call sees the headers: a request that is refused is answered there, which
        // closes the connection with its body unread. The others are answered on the second
        // call, once the (empty) body is in, so that the connection may be kept alive.
        static int waiting;
        static int answered;
        if (*state == &answered) {
            *uploadSize = 0;
            return MHD_YES;
        }
        if (*state == nullptr) {
            *state = &answered;
            const std::string_view verb(method);
            if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
                return error(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                    "only GET and HEAD are served", { { MHD_HTTP_HEADER_ALLOW, "GET, HEAD" } });
            const std::string_view length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (!header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty()
                || (!length.empty() && length != "0"))
                return error(connection, MHD_HTTP_BAD_REQUEST, "a GET request has no body");
            if (std::string_view(version) == MHD_HTTP_VERSION_1_1
                && header(connection, "Host").empty())
                return error(
                    connection, MHD_HTTP_BAD_REQUEST, "an HTTP/1.1 request names its Host");
            *state = &waiting;
            return MHD_YES;
        }
        *state = &answered;
        if (*uploadSize != 0)
            return error(connection, MHD_HTTP_BAD_REQUEST, "a GET request has no body");
        const std::string_view path(url);
        if (path == "/metrics")
            return serveMetrics(*static_cast<const TContext*>(cls), connection);
        if (path == "/")
            return respond(connection, MHD_HTTP_OK, IndexPage, "text/html; charset=utf-8");
        return error(connection, MHD_HTTP_NOT_FOUND, "not found; the metrics are at /metrics");
    }

    struct TDaemonStop {
        void operator()(MHD_Daemon* daemon) const noexcept { Http().StopDaemon(daemon); }
    };
    using TDaemon = std::unique_ptr<MHD_Daemon, TDaemonStop>;

    // The daemon takes the socket over where it starts: it closes it when it stops.
    TDaemon startDaemon(TListenSocket& socket, TContext& context)
    {
        const unsigned flags = static_cast<unsigned>(MHD_USE_EPOLL_INTERNAL_THREAD)
            | (socket.Ipv6() ? static_cast<unsigned>(MHD_USE_IPv6) : 0U);
        MHD_Daemon* daemon = Http().StartDaemon(flags, 0, nullptr, nullptr, &onRequest, &context,
            MHD_OPTION_LISTEN_SOCKET, socket.Fd(), MHD_OPTION_THREAD_POOL_SIZE, PoolThreads,
            MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
            IdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory,
            MHD_OPTION_END);
        if (daemon == nullptr)
            throw EFailure(Concat({ "cannot serve on ", socket.Bound() }));
        socket.Release();
        return TDaemon(daemon);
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
#endif
    std::vector<std::string> listen = options.Listen;
    if (listen.empty())
        listen.emplace_back(DefaultListen);
    // Before any thread starts, so that every thread inherits the blocked stop signals and
    // they reach the wait below.
    TStopSignals stop;
    std::vector<TListenSocket> sockets = ListenOn(listen);

    auto worker = std::make_unique<TScrapeWorker>();
    TContext context { worker.get(),
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(options.ScrapeTimeout)) };
    // A manager that cannot start ends the exporter here, not in every scrape; the first
    // scrape then finds the sensors listed.
    if (std::optional<std::string> failure = worker->Start(context.Deadline)) {
        worker->Stop(std::chrono::seconds(1));
        throw EFailure(*failure);
    }
    std::vector<TDaemon> daemons;
    for (TListenSocket& socket : sockets) {
        daemons.push_back(startDaemon(socket, context));
        out.Write(Concat({ "sensorscope-cli: serving http://", socket.Bound(), "/metrics\n" }));
    }
    out.Flush();

    while (stop.Sleep(std::chrono::hours(1))) { }
    daemons.clear();
    if (!worker->Stop(std::chrono::seconds(1))) {
        // A read still hangs on the worker thread, which uses the manager: leave without
        // destroying it.
        out.Flush();
        std::_Exit(ExitSuccess);
    }
}

} // namespace sensorscope::cli
