// The checks of a client certificate beyond its chain: that it may be used by a client at all
// (its extended key usage, as Go's crypto/tls requires), and that it carries one of the names
// the configuration allows.
#pragma once

#include "web_config.h"

#include <optional>
#include <string_view>

namespace sensorscope::cli {

// Why the client certificate of the GnuTLS session `session` may not scrape under `tls`; none
// where it may, or where none was given. `verify`: its chain must lead to the client CA, for a
// client, not just be given.
std::optional<std::string_view> ClientCertificateProblem(
    const TTlsServerConfig& tls, void* session, bool verify);

} // namespace sensorscope::cli
