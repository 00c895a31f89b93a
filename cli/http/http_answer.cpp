/*
 * Builds and queues HTTP answers with a common set of headers, and reads request headers back from
 * libmicrohttpd. Error goes through Respond, which adds the configured headers of the state that a
 * TAnsweringUnder has set for the current thread. StandInContentLength plants a header value that
 * ClientHeaderFields later knows by its address and leaves out of the client's own fields.
 */
#include "http_answer.h"

#include "page.h"
#include "text.h"

#include <algorithm>

namespace sensorscope::cli {

namespace {
    // Each thread has its own pointer, so answers on different threads don't see each other's
    // state.
    thread_local const TWebState* answeringUnder = nullptr;
} // namespace

TAnsweringUnder::TAnsweringUnder(const TWebState* web) noexcept
{
    answeringUnder = web;
}

TAnsweringUnder::~TAnsweringUnder()
{
    // This resets to null, not to an earlier value, so guards on one thread must not be nested.
    // The state must outlive the guard.
    answeringUnder = nullptr;
}

MHD_Result Respond(MHD_Connection* connection, unsigned status, std::string_view body,
    std::string_view contentType,
    std::initializer_list<std::pair<const char*, std::string>> headers)
{
    // The library copies the body, so a caller may pass a temporary, as Error does with its joined
    // text.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(
        response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(contentType).c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(
        response, "Content-Security-Policy", std::string(ContentSecurityPolicy).c_str());
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : headers)
        MHD_add_response_header(response, name, value.c_str());
    if (answeringUnder != nullptr) {
        for (const auto& [name, value] : answeringUnder->Config.Headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    // Queueing takes the library's own reference to the response, so the one held here is dropped
    // whether or not queueing worked.
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Error(MHD_Connection* connection, unsigned status, std::string_view text,
    std::initializer_list<std::pair<const char*, std::string>> headers)
{
    return Respond(
        connection, status, Concat({ text, "\n" }), "text/plain; charset=utf-8", headers);
}

std::string_view Header(MHD_Connection* connection, const char* name)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value == nullptr ? std::string_view {} : std::string_view(value);
}

namespace {
    // One array with a fixed address: the library keeps the pointer it is given without copying,
    // and ClientHeaderFields compares that pointer.
    constexpr char StandInLength[] = "0";
} // namespace

void StandInContentLength(MHD_Connection* connection)
{
    MHD_set_connection_value(
        connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH, StandInLength);
}

std::optional<std::vector<THeaderField>> ClientHeaderFields(
    MHD_Connection* connection, const char* method)
{
    // The library parses the block in place: each line's colon, CR and LF become NULs, and the
    // names and values it keeps point into the block.
    const MHD_ConnectionInfo* info
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (info == nullptr || method == nullptr)
        return std::nullopt;
    // The block runs from the method's first character for header_size bytes, and Outside notes a
    // field that doesn't lie in it.
    struct TCollect {
        const char* Begin;
        const char* End;
        std::vector<THeaderField> Fields;
        bool Outside = false;
    } collect { method, method + info->header_size, {}, false };
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            auto& c = *static_cast<TCollect*>(cls);
            // This compares addresses, not text, so a "0" that the client sent itself is still
            // collected.
            if (value == StandInLength)
                return MHD_YES;
            // std::less orders pointers into unrelated memory too, where a plain < promises
            // nothing.
            const std::less<> before;
            if (before(key, c.Begin) || !before(key, c.End) || before(value, key)
                || !before(value, c.End))
                c.Outside = true;
            else
                c.Fields.push_back({ key, value });
            return MHD_YES;
        },
        &collect);
    if (collect.Outside)
        return std::nullopt;
    // What follows each value up to the next name (the block's end for the last) is its line's
    // end, and the empty line's after the last: NULs only.
    for (std::size_t i = 0; i < collect.Fields.size(); ++i) {
        // A value ends at its first NUL, so if a client sent "b", NUL, "x", the value is "b" and
        // the "x" turns up in this gap, which makes the whole result none.
        const char* from = collect.Fields[i].Value.data() + collect.Fields[i].Value.size();
        const char* to
            = i + 1 < collect.Fields.size() ? collect.Fields[i + 1].Name.data() : collect.End;
        // The order is tested first, because any_of needs a range that doesn't run backwards.
        if (std::less<>()(to, from) || std::any_of(from, to, [](char c) { return c != '\0'; }))
            return std::nullopt;
    }
    // A member of a local object is not moved on return by itself, so without std::move the vector
    // would be copied.
    return std::move(collect.Fields);
}

} // namespace sensorscope::cli
