// Who may be answered, under the web configuration in force: the client certificate of a TLS
// connection, the basic auth credentials, and the headers every answer carries. The file is
// looked at again while serving; a change is taken up for new requests.
#pragma once

#include "password_gate.h"
#include "web_config.h"

#include <microhttpd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sensorscope::cli {

struct TWebState {
    TWebConfig Config;
    std::shared_ptr<const TPasswordCheck> Users; // none: no basic auth
};

// Why a request is refused: its status, the text of the answer, and whether the answer asks
// for credentials.
struct TRefusal {
    unsigned Status;
    std::string_view Text;
    bool AskForCredentials;
};
// Checks the client certificate of `connection` against `state`: none where it may go on.
std::optional<TRefusal> CheckClient(const TWebState& state, MHD_Connection* connection);
// The refusal of a request without good credentials.
inline constexpr TRefusal Unauthorized { MHD_HTTP_UNAUTHORIZED, "unauthorized", true };
// The name and password of the request's Authorization: none where it gives none that could
// be checked, which is Unauthorized.
std::optional<std::pair<std::string, std::string>> GivenCredentials(MHD_Connection* connection);
// HMAC-SHA256 through GnuTLS.
TPasswordGate::TMac GnutlsHmac();

class TWebAccess {
public:
    // Without a file: no TLS, no users, no headers. Throws EWebConfig for a bad file.
    explicit TWebAccess(std::optional<std::filesystem::path> file);

    [[nodiscard]] std::shared_ptr<const TWebState> Current() const;

    // Loads the file again where it changed. True where the configuration in force changed;
    // a bad change keeps the last good configuration and is told, once, to `warn`.
    bool Reload(const std::function<void(std::string_view)>& warn);
    // The configuration Reload took cannot be served: `previous` is in force again, and the
    // file is not tried again until it changes.
    void Reject(std::shared_ptr<const TWebState> previous);

private:
    [[nodiscard]] std::shared_ptr<const TWebState> stateOf(TWebConfig config) const;

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::shared_ptr<const TWebState> current_;
    std::string lastProblem_;
    std::optional<TWebConfig> rejected_;
};

} // namespace sensorscope::cli
