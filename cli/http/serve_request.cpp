#include "serve_request.h"

#include "http_answer.h"
#include "http_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sensorscope::cli {

void SuspendConnection(TServer& server, MHD_Connection* connection)
{
    {
        const std::lock_guard lock(server.Mutex);
        ++server.Suspended;
    }
    MHD_suspend_connection(connection);
}

void ResumeConnection(TServer& server, MHD_Connection* connection)
{
    MHD_resume_connection(connection);
    {
        const std::lock_guard lock(server.Mutex);
        --server.Suspended;
    }
    server.Resumed.notify_all();
}

namespace {
    // The library splits the request line in place: the target runs from `url` to the NUL
    // it writes before `version`. A NUL of the client's own in it would cut the target short.
    bool hasRawNul(const TRequest& request, const char* url, const char* version) noexcept
    {
        if (!request.RawTargetLength || version == nullptr || std::less<>()(version, url)
            || version - url > static_cast<std::ptrdiff_t>(ConnectionMemory))
            return false;
        return static_cast<std::size_t>(version - url - 1) != *request.RawTargetLength;
    }
} // namespace

// Called with the request line, before the library splits off the query and reads the
// header fields.
void* OnRequestLine(void* /*server*/, const char* uri, MHD_Connection* connection)
{
    auto* request = new TRequest; // NOLINT(cppcoreguidelines-owning-memory): freed on completion
    request->RawTargetLength = std::strlen(uri);
    request->BadTarget = TargetHasControl(std::string_view(uri, *request->RawTargetLength));
    // serve reads no query. The library would keep each of its parameters in the
    // connection's memory, and one too many leaves the request unanswered: the query it
    // splits off next, from the '?', is made empty instead. The text is the library's
    // own buffer, written in place as it parses.
    if (char* query = std::strchr(const_cast<char*>(uri), '?'); query != nullptr)
        query[1] = '\0'; // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    StandInContentLength(connection);
    return request;
}

namespace {
    // A refusal closes the connection: a body the client sent is not read, and would
    // otherwise be taken for the next request.
    MHD_Result refusal(MHD_Connection* connection, unsigned status, std::string_view text,
        std::optional<std::pair<const char*, std::string>> header = std::nullopt)
    {
        if (header)
            return Error(connection, status, text,
                { { MHD_HTTP_HEADER_CONNECTION, "close" }, std::move(*header) });
        return Error(connection, status, text, { { MHD_HTTP_HEADER_CONNECTION, "close" } });
    }

    MHD_Result unauthorized(MHD_Connection* connection)
    {
        return refusal(connection, Unauthorized.Status, Unauthorized.Text,
            std::pair { MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                std::string("Basic realm=\"sensorscope\", charset=\"UTF-8\"") });
    }

    TCredentialState stateOf(TPasswordGate::TVerdict verdict) noexcept
    {
        switch (verdict) {
        case TPasswordGate::TVerdict::Good:
            return TCredentialState::Good;
        case TPasswordGate::TVerdict::Bad:
            return TCredentialState::Bad;
        case TPasswordGate::TVerdict::Stopped:
            break;
        }
        return TCredentialState::Stopped;
    }

    int hexValue(char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
} // namespace

std::optional<MHD_Result> RefuseHeaders(TServer& server, MHD_Connection* connection,
    const TRequest& request, const char* url, std::string_view method, const char* version)
{
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return refusal(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served",
            std::pair { MHD_HTTP_HEADER_ALLOW, std::string("GET, HEAD") });
    const std::optional<std::vector<THeaderField>> fields
        = ClientHeaderFields(connection, method.data());
    if (!fields)
        return refusal(connection, MHD_HTTP_BAD_REQUEST, "a header field is malformed");
    if (const std::optional<std::string_view> problem = HeaderFieldsProblem(*fields))
        return refusal(connection, MHD_HTTP_BAD_REQUEST, *problem);
    const bool body = std::any_of(fields->begin(), fields->end(), [](const THeaderField& f) {
        return f.Name.size() == 14 && ContentLength(f.Value).value_or(1) != 0
            && std::equal(f.Name.begin(), f.Name.end(), "content-length",
                [](char a, char b) { return std::tolower(a) == b; });
    });
    if (body || !Header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty())
        return refusal(connection, MHD_HTTP_BAD_REQUEST, "a GET request has no body");
    if (std::string_view(version) == MHD_HTTP_VERSION_1_1 && Header(connection, "Host").empty())
        return refusal(connection, MHD_HTTP_BAD_REQUEST, "an HTTP/1.1 request names its Host");
    if (request.BadTarget || server.Guard->TakeBadTarget(connection)
        || hasRawNul(request, url, version) || !TargetPath(url))
        return refusal(connection, MHD_HTTP_BAD_REQUEST, "the target is no path");
    if (const std::optional<TRefusal> refused = CheckClient(*request.Web, connection))
        return refusal(connection, refused->Status, refused->Text);
    return std::nullopt;
}

// The credentials, where the configuration has users: remembered, or checked by the
// password gate while the connection waits suspended (`waiting`). None where the request
// goes on.
std::optional<MHD_Result> CheckCredentials(
    TServer& server, MHD_Connection* connection, TRequest& request, bool& waiting)
{
    const std::shared_ptr<const TPasswordCheck>& users = request.Web->Users;
    switch (request.Credentials.load()) {
    case TCredentialState::Good:
        return std::nullopt;
    case TCredentialState::Bad:
        return unauthorized(connection);
    case TCredentialState::Stopped:
        return refusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "serve is stopping");
    case TCredentialState::Checking:
        waiting = true; // a call before the gate resumed it
        return MHD_YES;
    case TCredentialState::Unchecked:
        break;
    }
    if (!users)
        return std::nullopt;
    std::optional<std::pair<std::string, std::string>> given = GivenCredentials(connection);
    if (!given)
        return unauthorized(connection);
    if (server.Passwords->Remembered(*users, given->first, given->second)) {
        explicit_bzero(given->second.data(), given->second.size());
        return std::nullopt;
    }
    request.Credentials = TCredentialState::Checking;
    waiting = true;
    SuspendConnection(server, connection);
    server.Passwords->Check(AddressOf(connection), users, std::move(given->first),
        std::move(given->second), [&server, &request, connection](TPasswordGate::TVerdict verdict) {
            request.Credentials = stateOf(verdict);
            ResumeConnection(server, connection);
        });
    return MHD_YES;
}

std::string AddressOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return AddressKey(info == nullptr ? nullptr : info->client_addr);
}

// The library's decoding of %XX, except that a NUL it would make marks the request as bad
// instead of cutting the target short there.
std::size_t OnUnescape(void* cls, MHD_Connection* connection, char* text)
{
    std::size_t out = 0;
    for (std::size_t in = 0; text[in] != '\0'; ++in, ++out) {
        const int high = text[in] == '%' ? hexValue(text[in + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(text[in + 2]);
        if (low < 0) {
            text[out] = text[in];
            continue;
        }
        const auto byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') {
            static_cast<TServer*>(cls)->Guard->MarkBadTarget(connection);
            text[out] = '%';
            continue;
        }
        text[out] = byte;
        in += 2;
    }
    text[out] = '\0';
    return out;
}

} // namespace sensorscope::cli
