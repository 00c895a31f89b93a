#include "http_answer.h"

#include "page.h"
#include "text.h"

#include <algorithm>
#include <cctype>

namespace sensorscope::cli {

namespace {
    thread_local const TWebState* answeringUnder = nullptr;
} // namespace

TAnsweringUnder::TAnsweringUnder(const TWebState* web) noexcept
{
    answeringUnder = web;
}

TAnsweringUnder::~TAnsweringUnder()
{
    answeringUnder = nullptr;
}

MHD_Result Respond(MHD_Connection* connection, unsigned status, std::string_view body,
    std::string_view contentType,
    std::initializer_list<std::pair<const char*, std::string>> headers)
{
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

std::size_t HeaderCount(MHD_Connection* connection, std::string_view name)
{
    struct TCount {
        std::string_view Name;
        std::size_t Found = 0;
    } count { name };
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char*) {
            auto& c = *static_cast<TCount*>(cls);
            const std::string_view k(key);
            if (k.size() == c.Name.size()
                && std::equal(k.begin(), k.end(), c.Name.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                ++c.Found;
            return MHD_YES;
        },
        &count);
    return count.Found;
}

} // namespace sensorscope::cli
