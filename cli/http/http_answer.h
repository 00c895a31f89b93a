// How serve answers a request through libmicrohttpd: the answer with its headers (and those
// of the web configuration) and a request's headers.
#pragma once

#include "http_request.h"
#include "web_access.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Gives the request a Content-Length of 0 of serve's own before the library reads its header
// fields: the library takes the first of a name, so it never reads the client's. Its own
// reading of a bad one would queue an answer that it then sends with its header block twice,
// and no GET or HEAD that serve answers has a body. Called as the request line comes.
void StandInContentLength(MHD_Connection* connection);
// The client's own header fields, in their order; none where the header block shows a field
// that the library took otherwise than as one line: cut short at a NUL, or folded onto the
// line before. `method` is the handler's, where the block begins.
std::optional<std::vector<THeaderField>> ClientHeaderFields(
    MHD_Connection* connection, const char* method);

} // namespace sensorscope::cli
