#include "client_certificate.h"

#include "errors.h"
#include "platform/os/runtime_library.h"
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
    // The GnuTLS that libmicrohttpd loaded.
    struct TGnutls {
        os::TRuntimeLibrary Library { SENSORSCOPE_GNUTLS_SONAME };
        decltype(&::gnutls_certificate_get_peers) GetPeers
            = Library.Symbol("gnutls_certificate_get_peers");
        decltype(&::gnutls_certificate_verify_peers) VerifyPeers
            = Library.Symbol("gnutls_certificate_verify_peers");
        decltype(&::gnutls_x509_crt_init) CrtInit = Library.Symbol("gnutls_x509_crt_init");
        decltype(&::gnutls_x509_crt_deinit) CrtDeinit = Library.Symbol("gnutls_x509_crt_deinit");
        decltype(&::gnutls_x509_crt_import) CrtImport = Library.Symbol("gnutls_x509_crt_import");
        decltype(&::gnutls_x509_crt_get_subject_alt_name) CrtAltName
            = Library.Symbol("gnutls_x509_crt_get_subject_alt_name");
    };

    const TGnutls& gnutls()
    {
        static const TGnutls tls;
        if (!tls.Library.Complete())
            throw EFailure(Concat({ "cannot serve TLS: ", tls.Library.Error() }));
        return tls;
    }

    // The subject alternative names of `der` as Go writes them: DNS names, e-mail addresses,
    // IP addresses in their usual text and URIs.
    std::vector<std::string> altNames(const TGnutls& tls, const gnutls_datum_t& der)
    {
        std::vector<std::string> names;
        gnutls_x509_crt_t crt = nullptr;
        if (tls.CrtInit(&crt) != GNUTLS_E_SUCCESS)
            return names;
        if (tls.CrtImport(crt, &der, GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
            for (unsigned seq = 0;; ++seq) {
                std::array<char, 1024> buffer {};
                std::size_t size = buffer.size();
                const int type = tls.CrtAltName(crt, seq, buffer.data(), &size, nullptr);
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
        tls.CrtDeinit(crt);
        return names;
    }
} // namespace

std::optional<std::string_view> ClientCertificateProblem(
    const TTlsServerConfig& tls, void* session, bool verify)
{
    const TGnutls& library = gnutls();
    auto* tlsSession = static_cast<gnutls_session_t>(session);
    unsigned count = 0;
    const gnutls_datum_t* peers = library.GetPeers(tlsSession, &count);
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
        if (library.VerifyPeers(tlsSession, purpose.data(), purpose.size(), &status)
                != GNUTLS_E_SUCCESS
            || status != 0)
            return (status & GNUTLS_CERT_PURPOSE_MISMATCH) != 0
                ? "the client certificate is not for client authentication"
                : "the client certificate is not signed by a trusted authority";
    }
    if (!tls.ClientAllowedSans.empty()) {
        const std::vector<std::string> names = altNames(library, peers[0]);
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
