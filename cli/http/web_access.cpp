/*
 * Holds the web configuration in force and checks a request's client certificate and credentials
 * against it. TWebAccess publishes an immutable TWebState through a shared pointer: Current hands
 * it out, and a request that keeps it sees one configuration to its end while Reload swaps in
 * another. Reload is followed by Reject, with the earlier state, where the new one cannot be
 * served.
 */
#include "web_access.h"

#include "client_certificate.h"
#include "errors.h"
#include "text.h"
#include "web_module.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace sensorscope::cli {

namespace {
    std::optional<TRefusal> checkClient(const TTlsServerConfig& tls, MHD_Connection* connection)
    {
        // Under these two types no certificate is looked at, even where one was sent or names are
        // configured.
        if (tls.ClientAuth == TClientAuth::NoClientCert
            || tls.ClientAuth == TClientAuth::RequestClientCert)
            return std::nullopt;
        const MHD_ConnectionInfo* info
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
        if (info == nullptr || info->tls_session == nullptr)
            return TRefusal { MHD_HTTP_FORBIDDEN, "a client certificate is required", false };
        auto* session = static_cast<gnutls_session_t>(info->tls_session);
        unsigned count = 0;
        const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
        // Names to match need a certificate to carry them, whatever the type asks.
        const bool required = tls.ClientAuth == TClientAuth::RequireAnyClientCert
            || tls.ClientAuth == TClientAuth::RequireAndVerifyClientCert
            || !tls.ClientAllowedSans.empty();
        // A missing certificate passes only where the type does not require one and no names are
        // configured.
        if (!given)
            return required ? std::optional(
                       TRefusal { MHD_HTTP_FORBIDDEN, "a client certificate is required", false })
                            : std::nullopt;
        // The last argument is false for RequireAnyClientCert alone; the other types that get here
        // pass true.
        if (const std::optional<std::string_view> problem = ClientCertificateProblem(
                tls, session, tls.ClientAuth != TClientAuth::RequireAnyClientCert))
            return TRefusal { MHD_HTTP_FORBIDDEN, *problem, false };
        return std::nullopt;
    }
} // namespace

std::optional<TRefusal> CheckClient(const TWebState& state, MHD_Connection* connection)
{
    if (state.Config.Tls)
        return checkClient(*state.Config.Tls, connection);
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> GivenCredentials(MHD_Connection* connection)
{
    const char* header
        = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    // A missing header is parsed as an empty one, so both take the same path.
    auto credentials = BasicCredentials(header == nullptr ? "" : header);
    // A password with a NUL cannot be hashed, and matches no hash.
    if (credentials && credentials->second.find('\0') != std::string::npos)
        return std::nullopt;
    return credentials;
}

// The result is empty where GnuTLS reports an error, so a failed HMAC is never taken for a digest.
TPasswordGate::TMac GnutlsHmac()
{
    return
        [](std::string_view key, std::string_view text) -> std::optional<TPasswordGate::TDigest> {
            TPasswordGate::TDigest digest {};
            if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key.data(), key.size(), text.data(),
                    text.size(), digest.data())
                != 0)
                return std::nullopt;
            return digest;
        };
}

// file_ is declared before current_ and so is set by the time it is read here. A load that throws
// leaves no object.
TWebAccess::TWebAccess(std::optional<std::filesystem::path> file)
    : file_(std::move(file))
    , current_(stateOf(file_ ? LoadThrough(WebConfigModule(), *file_) : TWebConfig {}))
{ }

std::shared_ptr<const TWebState> TWebAccess::stateOf(TWebConfig config) const
{
    auto state = std::make_shared<TWebState>();
    // Users come from a file only, read through the module.
    if (!config.Users.empty())
        state->Users = UsersThrough(WebConfigModule(), config.Users);
    state->Config = std::move(config);
    return state;
}

std::shared_ptr<const TWebState> TWebAccess::Current() const
{
    // The lock covers just the copy of the pointer; the state it points to is const and outlives a
    // later swap.
    const std::lock_guard lock(mutex_);
    return current_;
}

bool TWebAccess::Reload(const std::function<void(std::string_view)>& warn)
{
    if (!file_)
        return false;
    TWebConfig config;
    try {
        // An editor that truncates the file before it writes it must not switch the users
        // off between the two.
        std::error_code error;
        // A size that cannot be read is no failure here: the load below then reports what is wrong
        // with the file.
        if (std::filesystem::file_size(*file_, error) == 0 && !error)
            throw EWebConfig(file_->string() + ": the file is empty");
        config = LoadThrough(WebConfigModule(), *file_);
    } catch (const std::exception& e) {
        const std::string problem = e.what();
        // Told only when the text differs from the last, so a file checked again and again does
        // not repeat its warning. A good load clears it, and the same problem is told anew.
        if (problem != lastProblem_)
            warn(Concat({ problem, "; the last good configuration stays in force" }));
        lastProblem_ = problem;
        return false;
    }
    lastProblem_.clear();
    // Compared by content, so a file rewritten unchanged counts as no change. A rejected
    // configuration is skipped until the file holds something else.
    if (config == Current()->Config || config == rejected_)
        return false;
    rejected_.reset();
    // Built before the lock is taken, so that readers wait for the swap alone; if it throws,
    // current_ is untouched.
    auto state = stateOf(std::move(config));
    const std::lock_guard lock(mutex_);
    current_ = std::move(state);
    return true;
}

void TWebAccess::Reject(std::shared_ptr<const TWebState> previous)
{
    const std::lock_guard lock(mutex_);
    // Must be taken before current_ is replaced: it is the refused configuration that Reload has
    // to recognise.
    rejected_ = current_->Config;
    current_ = std::move(previous);
}

} // namespace sensorscope::cli
