// The web configuration file of Prometheus' exporter-toolkit (--web.config.file), so that a
// fleet reuses the file it has for node_exporter: TLS (with client certificates), basic auth
// users with bcrypt hashes, and headers added to every answer. The file is read with yaml-cpp,
// and passwords are checked with libxcrypt.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sensorscope::cli {

enum class TClientAuth : std::uint8_t {
    NoClientCert,
    RequestClientCert,
    RequireAnyClientCert,
    VerifyClientCertIfGiven,
    RequireAndVerifyClientCert,
};
inline constexpr std::array<std::string_view, 5> ClientAuthNames { "NoClientCert",
    "RequestClientCert", "RequireAnyClientCert", "VerifyClientCertIfGiven",
    "RequireAndVerifyClientCert" };
static_assert(ClientAuthNames.size()
    == static_cast<std::size_t>(TClientAuth::RequireAndVerifyClientCert) + 1);

enum class TTlsVersion : std::uint8_t { Tls10, Tls11, Tls12, Tls13 };
inline constexpr std::array<std::string_view, 4> TlsVersionNames { "TLS10", "TLS11", "TLS12",
    "TLS13" };
static_assert(TlsVersionNames.size() == static_cast<std::size_t>(TTlsVersion::Tls13) + 1);

// The cipher suites crypto/tls offers under their Go names, as the file names them, with the
// key exchange, cipher and MAC that GnuTLS knows them by. A TLS 1.3 suite has no key exchange
// of its own: Go does not let a configuration restrict those, and neither do we.
struct TCipherSuite {
    std::string_view Name;
    std::string_view Kx; // empty: a TLS 1.3 suite
    std::string_view Cipher;
    std::string_view Mac;
};
inline constexpr std::array<TCipherSuite, 17> CipherSuites { {
    { "TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC", "SHA1" },
    { "TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC", "SHA1" },
    { "TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM", "AEAD" },
    { "TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM", "AEAD" },
    { "TLS_AES_128_GCM_SHA256", "", "AES-128-GCM", "AEAD" },
    { "TLS_AES_256_GCM_SHA384", "", "AES-256-GCM", "AEAD" },
    { "TLS_CHACHA20_POLY1305_SHA256", "", "CHACHA20-POLY1305", "AEAD" },
    { "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC", "SHA1" },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC", "SHA1" },
    { "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC", "SHA1" },
    { "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC", "SHA1" },
    { "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM", "AEAD" },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM", "AEAD" },
    { "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM", "AEAD" },
    { "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM", "AEAD" },
    { "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD" },
    { "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD" },
} };

// The curves of curve_preferences under their Go names, with GnuTLS's group.
struct TCurve {
    std::string_view Name;
    std::string_view Group;
};
inline constexpr std::array<TCurve, 4> Curves { {
    { "CurveP256", "GROUP-SECP256R1" },
    { "CurveP384", "GROUP-SECP384R1" },
    { "CurveP521", "GROUP-SECP521R1" },
    { "X25519", "GROUP-X25519" },
} };

struct TTlsServerConfig {
    std::filesystem::path CertFile; // relative names are resolved against the file's directory
    std::filesystem::path KeyFile;
    std::filesystem::path ClientCaFile; // empty: none
    TClientAuth ClientAuth = TClientAuth::NoClientCert;
    TTlsVersion MinVersion = TTlsVersion::Tls12;
    TTlsVersion MaxVersion = TTlsVersion::Tls13;
    std::vector<std::string> CipherSuites; // names of CipherSuites; empty: GnuTLS's defaults
    std::vector<std::string> Curves; // names of Curves, the preferred first; empty: defaults
    // A client certificate must carry one of these as a DNS name, e-mail address, IP address
    // or URI among its subject alternative names; empty: any.
    std::vector<std::string> ClientAllowedSans;
    // The PEM texts of the files, read when the configuration is loaded.
    std::string Cert;
    std::string Key;
    std::string ClientCa;
    bool operator==(const TTlsServerConfig&) const = default;
};

struct TWebConfig {
    std::optional<TTlsServerConfig> Tls;
    std::map<std::string, std::string> Users; // name -> bcrypt hash
    std::vector<std::pair<std::string, std::string>> Headers;
    bool operator==(const TWebConfig&) const = default;
};

// A configuration that cannot be used; what() names the file and line.
class EWebConfig : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The configuration in `text`, with file names as written, no file read. Throws EWebConfig,
// naming `name` and the line.
TWebConfig ParseWebConfig(std::string_view text, std::string_view name);
// The file parsed, its certificate and key files read. Throws EWebConfig.
TWebConfig LoadWebConfig(const std::filesystem::path& path);

// GnuTLS priorities that allow `min` and later versions.
std::string TlsPriorities(TTlsVersion min);
// GnuTLS priorities of the versions, cipher suites and curves of `tls`. A GnuTLS priority
// string allows key exchanges, ciphers and MACs each on its own: listed suites that share no
// part allow their combinations too, none weaker than a part that is listed.
std::string TlsPriorities(const TTlsServerConfig& tls);

// What changed in the protection of the exporter from `before` to `after`, one line each: TLS
// on or off, client certificates, basic auth on or off, the users added and removed.
std::vector<std::string> ProtectionChanges(const TWebConfig& before, const TWebConfig& after);

// The text of the regular file `path`, read whole. A directory, FIFO, device or socket at
// the path is refused before it is opened, and a file that is none once opened, so that
// nothing blocks; so are a failed read and a file of more than `limit` bytes. Throws
// EWebConfig naming the path and the reason.
std::string ReadRegularFile(const std::filesystem::path& path, std::size_t limit);

// Whether two texts are equal, in time that depends on their lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b) noexcept;

// Who may log in under one configuration.
class TPasswordCheck {
public:
    virtual ~TPasswordCheck() = default;
    // Whether `user` may log in with `password`. Thread-safe.
    [[nodiscard]] virtual bool Check(std::string_view user, std::string_view password) const = 0;
};

// The basic auth users of one configuration. Every call hashes: checking a bcrypt hash takes
// tens of milliseconds at cost 10, so serve checks off its HTTP threads and remembers good
// verdicts itself (password_gate.h). Thread-safe.
class TCredentials final : public TPasswordCheck {
public:
    explicit TCredentials(std::map<std::string, std::string> users);
    // Unknown names cost as much as the costliest known one.
    [[nodiscard]] bool Check(std::string_view user, std::string_view password) const override;
    [[nodiscard]] bool Empty() const noexcept { return users_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> users_;
    std::string decoy_; // a hash no password is known for, checked for unknown names
};

// The name and password of an Authorization header of the Basic scheme.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header);

} // namespace sensorscope::cli
