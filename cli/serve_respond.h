// How serve answers a request: the response with its headers (the configured ones and those of
// every answer), the request's headers, gzip.
#pragma once

#include "microhttpd.h"
#include "web_access.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sensorscope::cli {

using THeaders = std::initializer_list<std::pair<const char*, std::string>>;

// The configuration a request is answered under, for the headers of every answer: set for the
// length of a call from the library, on its thread.
void AnswerUnder(const TWebState* web) noexcept;

MHD_Result Respond(MHD_Connection* connection, unsigned status, std::string_view body,
    std::string_view contentType, THeaders headers = {});
// A line of text.
MHD_Result Error(
    MHD_Connection* connection, unsigned status, std::string_view text, THeaders headers = {});

// The request's header `name`; empty where it has none.
std::string_view Header(MHD_Connection* connection, const char* name);
// How many headers of the request are named `name`, in any case.
std::size_t HeaderCount(MHD_Connection* connection, std::string_view name);

std::optional<std::string> Gzip(std::string_view data);

} // namespace sensorscope::cli
