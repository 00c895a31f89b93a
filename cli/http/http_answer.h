// How serve answers a request through libmicrohttpd: the answer with its headers (and those
// of the web configuration) and a request's headers.
#pragma once

#include "web_access.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sensorscope::cli {

// The configuration whose headers every answer queued on this thread carries, for as long as
// it lives: one call from the library.
class TAnsweringUnder {
public:
    explicit TAnsweringUnder(const TWebState* web) noexcept;
    ~TAnsweringUnder();
    TAnsweringUnder(const TAnsweringUnder&) = delete;
    TAnsweringUnder& operator=(const TAnsweringUnder&) = delete;
};

MHD_Result Respond(MHD_Connection* connection, unsigned status, std::string_view body,
    std::string_view contentType,
    std::initializer_list<std::pair<const char*, std::string>> headers = {});
// A text answer of one line.
MHD_Result Error(MHD_Connection* connection, unsigned status, std::string_view text,
    std::initializer_list<std::pair<const char*, std::string>> headers = {});
// The request header `name`; empty where there is none.
std::string_view Header(MHD_Connection* connection, const char* name);
// How many request headers are named `name`, in any case.
std::size_t HeaderCount(MHD_Connection* connection, std::string_view name);

} // namespace sensorscope::cli
