// A client that speaks plain HTTP to a TLS port is told so, with a 400, as Go's server does,
// rather than having its connection closed without a word.
#pragma once

#include <microhttpd.h>

#include <string_view>

namespace sensorscope::cli {

inline constexpr std::string_view PlainHttpOnTlsAnswer
    = "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS server.\n";

// For a TLS connection that has just been accepted: its first bytes are looked at before GnuTLS
// takes them, and where they are an HTTP request line instead of a TLS record, the client gets
// PlainHttpOnTlsAnswer and the connection ends. Nothing for a connection without TLS.
void AnswerPlainHttpOnTls(MHD_Connection* connection) noexcept;

} // namespace sensorscope::cli
