#include "client_certificate.h"

#include "errors.h"
#include "text.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace sensorscope::cli {

namespace {
    // The subject alternative names of `der` as Go writes them: DNS names, e-mail addresses,
    // IP addresses in their usual text and URIs.
    std::vector<std::string> altNames(const gnutls_datum_t& der)
    {
        std::vector<std::string> names;
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) != GNUTLS_E_SUCCESS)
            return names;
        if (gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
            for (unsigned seq = 0;; ++seq) {
                std::array<char, 1024> buffer {};
                std::size_t size = buffer.size();
                const int type
                    = gnutls_x509_crt_get_subject_alt_name(crt, seq, buffer.data(), &size, nullptr);
                if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
                    break;
                if (type == GNUTLS_E_SHORT_MEMORY_BUFFER)
                    continue; // longer than any name that is allowed
                if (type < 0)
                    break;
                if (type == GNUTLS_SAN_DNSNAME || type == GNUTLS_SAN_RFC822NAME
                    || type == GNUTLS_SAN_URI) {
                    names.emplace_back(buffer.data(), size);
                } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
                    std::array<char, INET6_ADDRSTRLEN> text {};
                    if (inet_ntop(
                            size == 4 ? AF_INET : AF_INET6, buffer.data(), text.data(), text.size())
                        != nullptr)
                        names.emplace_back(text.data());
                }
            }
        }
        gnutls_x509_crt_deinit(crt);
        return names;
    }
} // namespace

std::optional<std::string_view> ClientCertificateProblem(
    const TTlsServerConfig& tls, void* session, bool verify)
{
    auto* tlsSession = static_cast<gnutls_session_t>(session);
    unsigned count = 0;
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(tlsSession, &count);
    if (peers == nullptr || count == 0)
        return std::nullopt;
    if (verify) {
        // The purpose is checked along the chain: where a certificate has an extended key
        // usage, it must name client authentication, so that a server's certificate of the
        // same CA is no key to every exporter.
        std::array<gnutls_typed_vdata_st, 1> purpose { { { GNUTLS_DT_KEY_PURPOSE_OID,
            reinterpret_cast<unsigned char*>( // NOLINT: GnuTLS's typed data is untyped
                const_cast<char*>(GNUTLS_KP_TLS_WWW_CLIENT)), // NOLINT: read only
            0 } } };
        unsigned status = 0;
        if (gnutls_certificate_verify_peers(tlsSession, purpose.data(), purpose.size(), &status)
                != GNUTLS_E_SUCCESS
            || status != 0)
            return (status & GNUTLS_CERT_PURPOSE_MISMATCH) != 0
                ? "the client certificate is not for client authentication"
                : "the client certificate is not signed by a trusted authority";
    }
    if (!tls.ClientAllowedSans.empty()) {
        const std::vector<std::string> names = altNames(peers[0]);
        const bool allowed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return std::find(tls.ClientAllowedSans.begin(), tls.ClientAllowedSans.end(), n)
                != tls.ClientAllowedSans.end();
        });
        if (!allowed)
            return "the client certificate carries none of the allowed names";
    }
    return std::nullopt;
}

} // namespace sensorscope::cli
