// The parts of the web configuration that need neither yaml-cpp nor libxcrypt: the TLS
// priorities, and the Authorization header's credentials.
#include "web_config.h"

#include <algorithm>
#include <cstring>

namespace sensorscope::cli {

namespace {
    // Builds the start of a GnuTLS priority string: all protocol versions are taken out, then
    // those from min to max are put back one by one. Tls12 to Tls13 gives
    // "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3".
    std::string versionPriorities(TTlsVersion min, TTlsVersion max)
    {
        // Indexed by the numeric value of TTlsVersion, so the order must follow the enum. The
        // assertion below compares only the lengths and would not notice two swapped entries.
        static constexpr std::array<std::string_view, 4> versions { "+VERS-TLS1.0", "+VERS-TLS1.1",
            "+VERS-TLS1.2", "+VERS-TLS1.3" };
        static_assert(versions.size() == TlsVersionNames.size());
        std::string priorities = "NORMAL:-VERS-ALL";
        for (auto v = static_cast<std::size_t>(min); v <= static_cast<std::size_t>(max); ++v)
            priorities.append(":").append(versions[v]);
        return priorities;
    }

    // Appends one ":+item" unless it is empty or already there. The empty case is the key exchange
    // of a TLS 1.3 suite, which would otherwise leave a bare ":+" in the string.
    void appendOnce(
        std::string& priorities, std::vector<std::string_view>& added, std::string_view item)
    {
        if (item.empty() || std::find(added.begin(), added.end(), item) != added.end())
            return;
        added.push_back(item);
        priorities.append(":+").append(item);
    }

    std::string userList(const std::vector<std::string>& names)
    {
        std::string list;
        for (const std::string& name : names)
            list.append(list.empty() ? "" : ", ").append(name);
        return list;
    }
} // namespace

std::string TlsPriorities(TTlsVersion min)
{
    return versionPriorities(min, TTlsVersion::Tls13);
}

std::string TlsPriorities(const TTlsServerConfig& tls)
{
    std::string priorities = versionPriorities(tls.MinVersion, tls.MaxVersion);
    // The views point into the constexpr tables CipherSuites and Curves, not into tls, so they
    // stay valid for the whole call.
    std::vector<std::string_view> added;
    if (!tls.CipherSuites.empty()) {
        // The parts of the listed suites only. A TLS 1.3 suite adds its cipher; TLS 1.3 is
        // then offered with the ciphers the list names, never with others.
        priorities.append(":-CIPHER-ALL:-MAC-ALL:-KX-ALL");
        // Suites that share parts add them once: TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 gives
        // ":+ECDHE-RSA:+AES-128-GCM:+AEAD", and TLS_AES_128_GCM_SHA256 after it adds nothing more.
        for (const std::string& name : tls.CipherSuites) {
            const auto* suite = std::find_if(CipherSuites.begin(), CipherSuites.end(),
                [&](const TCipherSuite& s) { return s.Name == name; });
            if (suite == CipherSuites.end())
                continue; // refused by the parser
            appendOnce(priorities, added, suite->Kx);
            appendOnce(priorities, added, suite->Cipher);
            appendOnce(priorities, added, suite->Mac);
        }
    }
    if (!tls.Curves.empty()) {
        // The removal has to come before the additions, as GnuTLS applies the keywords from left
        // to right. The groups are then added in the order of the list, which is the order of
        // preference.
        priorities.append(":-GROUP-ALL");
        for (const std::string& name : tls.Curves) {
            const auto* curve = std::find_if(
                Curves.begin(), Curves.end(), [&](const TCurve& c) { return c.Name == name; });
            if (curve != Curves.end())
                appendOnce(priorities, added, curve->Group);
        }
    }
    return priorities;
}

// Compares only what is listed here, so an empty result does not mean equal configurations: a user
// who keeps the name but gets another hash yields no line.
std::vector<std::string> ProtectionChanges(const TWebConfig& before, const TWebConfig& after)
{
    std::vector<std::string> changes;
    if (before.Tls.has_value() != after.Tls.has_value())
        changes.emplace_back(after.Tls ? "TLS is now on" : "TLS is now off: serving plain HTTP");
    // A configuration without TLS counts as NoClientCert. Switching off TLS that required client
    // certificates therefore reports two lines, one for TLS and one for the certificates.
    const auto clientAuth = [](const TWebConfig& config) {
        return config.Tls ? config.Tls->ClientAuth : TClientAuth::NoClientCert;
    };
    if (clientAuth(before) != clientAuth(after))
        changes.push_back(
            std::string("client certificates: ")
                .append(ClientAuthNames[static_cast<std::size_t>(clientAuth(before))])
                .append(" -> ")
                .append(ClientAuthNames[static_cast<std::size_t>(clientAuth(after))]));
    if (before.Users.empty() != after.Users.empty())
        changes.emplace_back(after.Users.empty() ? "basic auth is now off: no password is asked"
                                                 : "basic auth is now on");
    // Both maps are sorted by name, so the lists come out in name order. Going from no users to
    // some reports both that basic auth is on and who was added.
    std::vector<std::string> added;
    std::vector<std::string> removed;
    for (const auto& [name, hash] : after.Users) {
        if (!before.Users.contains(name))
            added.push_back(name);
    }
    for (const auto& [name, hash] : before.Users) {
        if (!after.Users.contains(name))
            removed.push_back(name);
    }
    if (!added.empty())
        changes.push_back("basic auth users added: " + userList(added));
    if (!removed.empty())
        changes.push_back("basic auth users removed: " + userList(removed));
    return changes;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) noexcept
{
    // Every byte of the longer text is looked at, whatever the first difference.
    const std::size_t n = std::max(a.size(), b.size());
    // The length difference has to be recorded here, because the shorter text is read as if padded
    // with zero bytes: "ab" and "ab" followed by a zero byte would otherwise compare equal.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        // A bit once set stays set. 'a' against 'c' is 0x61 ^ 0x63 = 0x02, and no later pair of
        // equal bytes clears it.
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

// Strips the scheme, decodes the base64 by hand and splits the result at the first colon. Another
// scheme, malformed base64 or a text without a colon gives nullopt.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header)
{
    constexpr std::string_view scheme = "basic ";
    // The scheme matches in any letter case. Only the header's letters are lowered, by ASCII
    // arithmetic that no locale can change; the space belongs to the scheme, so "Basicx" does not
    // match.
    if (header.size() < scheme.size()
        || !std::equal(scheme.begin(), scheme.end(), header.begin(),
            [](char s, char h) { return s == (h >= 'A' && h <= 'Z' ? h - 'A' + 'a' : h); }))
        return std::nullopt;
    header.remove_prefix(scheme.size());
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ')
        header.remove_suffix(1);
    if (header.empty() || header.size() % 4 != 0)
        return std::nullopt;
    std::string decoded;
    decoded.reserve(header.size()); // no copy of the password left behind by a reallocation
    // The low count bits of bits are those not yet written out; older ones shift out at the top.
    // For "YTpi" the values are 24, 19, 41 and 34: after the second, 12 bits are held, the upper 8
    // give 97 ('a') and 4 remain. The next two give ':' and 'b'.
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=' && i + 2 >= header.size()
            && header.substr(i).find_first_not_of('=') == std::string_view::npos)
            break;
        // Padding ends the loop above only within the last two places and with nothing but '='
        // after it. An '=' anywhere else still has the value -1 and is refused here.
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6U) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded.push_back(static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xFFU));
        }
    }
    // The first colon separates, so a password may contain colons: "a:b:c" is the name "a" with
    // the password "b:c". A colon at the end gives an empty password.
    const std::size_t colon = decoded.find(':');
    std::optional<std::pair<std::string, std::string>> credentials;
    if (colon != std::string::npos)
        credentials.emplace(decoded.substr(0, colon), decoded.substr(colon + 1));
    // The password leaves no copy in freed memory.
    explicit_bzero(decoded.data(), decoded.size());
    return credentials;
}

} // namespace sensorscope::cli
