// The web configuration file of Prometheus' exporter-toolkit (--web.config.file), so that a
// fleet reuses the file it has for node_exporter: TLS (with client certificates), basic auth
// users with bcrypt hashes, and headers added to every answer. Reading the file (yaml-cpp) and
// checking passwords (libxcrypt) is the web configuration module's, which serve opens only
// when it is given a file: see web_module.h.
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

struct TTlsServerConfig {
    std::filesystem::path CertFile; // relative names are resolved against the file's directory
    std::filesystem::path KeyFile;
    std::filesystem::path ClientCaFile; // empty: none
    TClientAuth ClientAuth = TClientAuth::NoClientCert;
    TTlsVersion MinVersion = TTlsVersion::Tls12;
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
