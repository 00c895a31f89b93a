#include "web_config.h"

#include <gmock/gmock.h>

#include <crypt.h>

using namespace sensorscope::cli;
using ::testing::HasSubstr;

namespace {

std::string bcrypt(const std::string& password, std::string_view prefix = "$2b$")
{
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting {};
    const std::string salt = "0123456789abcdef";
    EXPECT_NE(crypt_gensalt_rn("$2b$", 4, salt.data(), static_cast<int>(salt.size()),
                  setting.data(), static_cast<int>(setting.size())),
        nullptr);
    crypt_data data {};
    std::string hash = crypt_rn(password.c_str(), setting.data(), &data, sizeof data);
    return std::string(prefix) + hash.substr(4);
}

struct TBadCase {
    std::string_view What;
    std::string Text;
    std::string_view Where; // "web.yml:LINE:"
    std::string_view Says;
};

class BadWebConfig : public ::testing::TestWithParam<TBadCase> { };

TEST_P(BadWebConfig, IsRefusedNamingTheLine)
{
    try {
        ParseWebConfig(GetParam().Text, "web.yml");
        ADD_FAILURE() << GetParam().What << " was taken";
    } catch (const EWebConfig& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().Where)) << GetParam().What;
        EXPECT_THAT(e.what(), HasSubstr(GetParam().Says)) << GetParam().What;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadWebConfig,
    ::testing::Values(TBadCase { "not yaml", "tls_server_config: [\n", "web.yml:2:", "" },
        TBadCase {
            "unknown top key", "\nbasic_auth_user:\n  a: b\n", "web.yml:2:", "unknown field" },
        TBadCase { "plain password", "basic_auth_users:\n  alice: secret\n",
            "web.yml:2:", "no bcrypt hash" },
        TBadCase { "md5 hash", "basic_auth_users:\n  alice: $1$abc$def\n",
            "web.yml:2:", "no bcrypt hash" },
        TBadCase { "colon in a name", "basic_auth_users:\n  'a:b': " + bcrypt("x") + "\n",
            "web.yml:2:", "colon" },
        TBadCase { "no key file", "tls_server_config:\n  cert_file: c.pem\n",
            "web.yml:2:", "no key_file" },
        TBadCase { "unknown client auth",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  client_auth_type: Maybe\n",
            "web.yml:4:", "unknown client_auth_type" },
        TBadCase { "verify without a CA",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n"
            "  client_auth_type: RequireAndVerifyClientCert\n",
            "web.yml:2:", "client_ca_file" },
        TBadCase { "any certificate without a CA",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n"
            "  client_auth_type: RequireAnyClientCert\n",
            "web.yml:2:", "client_ca_file" },
        TBadCase { "a CA without client auth",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  client_ca_file: ca\n",
            "web.yml:2:", "NoClientCert" },
        TBadCase { "unknown version",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  min_version: SSL3\n",
            "web.yml:4:", "min_version" },
        TBadCase { "an unknown cipher suite",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  cipher_suites: [x]\n",
            "web.yml:4:", "unsupported cipher_suites entry x" },
        TBadCase { "an unknown curve",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n"
            "  curve_preferences:\n    - X25519\n    - CurveP192\n",
            "web.yml:6:", "unsupported curve_preferences entry CurveP192" },
        TBadCase { "a suite that is no text",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  cipher_suites: [[a]]\n",
            "web.yml:4:", "no text" },
        TBadCase { "max below min",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n"
            "  min_version: TLS13\n  max_version: TLS12\n",
            "web.yml:2:", "max_version is below min_version" },
        TBadCase { "names without client certificates",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  client_allowed_sans: [a]\n",
            "web.yml:2:", "client_allowed_sans" },
        TBadCase { "a user twice",
            "basic_auth_users:\n  alice: " + bcrypt("x") + "\n  alice: " + bcrypt("y") + "\n",
            "web.yml:3:", "alice is given twice" },
        TBadCase { "a field twice",
            "tls_server_config:\n  cert_file: c\n  key_file: k\n  cert_file: d\n",
            "web.yml:4:", "cert_file is given twice" },
        TBadCase { "a header not allowed", "http_server_config:\n  headers:\n    Set-Cookie: a=b\n",
            "web.yml:3:", "Set-Cookie" },
        TBadCase { "a list for a map", "basic_auth_users: [a, b]\n", "web.yml:1:", "no mapping" }),
    [](const auto& param) {
        std::string name(param.param.What);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(WebConfig, ReadsEveryField)
{
    const std::string hash = bcrypt("pw", "$2y$");
    const TWebConfig config = ParseWebConfig("tls_server_config:\n"
                                             "  cert_file: server.pem\n"
                                             "  key_file: /etc/key.pem\n"
                                             "  client_auth_type: RequireAndVerifyClientCert\n"
                                             "  client_ca_file: ca.pem\n"
                                             "  min_version: TLS13\n"
                                             "http_server_config:\n"
                                             "  http2: true\n"
                                             "  headers:\n"
                                             "    X-Frame-Options: deny\n"
                                             "basic_auth_users:\n"
                                             "  alice: '"
            + hash + "'\n",
        "web.yml");
    ASSERT_TRUE(config.Tls);
    EXPECT_EQ(config.Tls->CertFile, "server.pem");
    EXPECT_EQ(config.Tls->KeyFile, "/etc/key.pem");
    EXPECT_EQ(config.Tls->ClientCaFile, "ca.pem");
    EXPECT_EQ(config.Tls->ClientAuth, TClientAuth::RequireAndVerifyClientCert);
    EXPECT_EQ(config.Tls->MinVersion, TTlsVersion::Tls13);
    EXPECT_EQ(config.Headers,
        (std::vector<std::pair<std::string, std::string>> { { "X-Frame-Options", "deny" } }));
    EXPECT_EQ(config.Users.at("alice"), hash);
    EXPECT_EQ(ParseWebConfig("", "empty.yml"), TWebConfig {});
}

TEST(WebConfig, PrioritiesAllowTheMinimumAndLater)
{
    EXPECT_EQ(TlsPriorities(TTlsVersion::Tls12), "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3");
    EXPECT_EQ(TlsPriorities(TTlsVersion::Tls13), "NORMAL:-VERS-ALL:+VERS-TLS1.3");
}

TEST(WebConfig, PrioritiesAllowTheListedSuitesCurvesAndVersions)
{
    const TWebConfig config = ParseWebConfig("tls_server_config:\n"
                                             "  cert_file: c\n"
                                             "  key_file: k\n"
                                             "  max_version: TLS12\n"
                                             "  cipher_suites:\n"
                                             "    - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"
                                             "    - TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256\n"
                                             "    - TLS_RSA_WITH_AES_256_CBC_SHA\n"
                                             "  curve_preferences: [X25519, CurveP384]\n",
        "web.yml");
    ASSERT_TRUE(config.Tls);
    EXPECT_EQ(config.Tls->MaxVersion, TTlsVersion::Tls12);
    EXPECT_EQ(TlsPriorities(*config.Tls),
        "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:-MAC-ALL:-KX-ALL:+ECDHE-RSA:+AES-128-GCM:+AEAD"
        ":+ECDHE-ECDSA:+RSA:+AES-256-CBC:+SHA1:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP384R1");
    TTlsServerConfig defaults;
    EXPECT_EQ(TlsPriorities(defaults), TlsPriorities(TTlsVersion::Tls12));
}

TEST(WebConfig, ProtectionChangesAreNamed)
{
    TWebConfig plain;
    TWebConfig guarded;
    guarded.Tls = TTlsServerConfig {};
    guarded.Tls->ClientAuth = TClientAuth::RequireAndVerifyClientCert;
    guarded.Users = { { "alice", "h" }, { "bob", "h" } };
    EXPECT_EQ(ProtectionChanges(guarded, plain),
        (std::vector<std::string> { "TLS is now off: serving plain HTTP",
            "client certificates: RequireAndVerifyClientCert -> NoClientCert",
            "basic auth is now off: no password is asked",
            "basic auth users removed: alice, bob" }));
    TWebConfig carol = guarded;
    carol.Users = { { "alice", "other hash" }, { "carol", "h" } };
    EXPECT_EQ(ProtectionChanges(guarded, carol),
        (std::vector<std::string> {
            "basic auth users added: carol", "basic auth users removed: bob" }));
    EXPECT_TRUE(ProtectionChanges(guarded, guarded).empty());
}

TEST(WebConfig, ConstantTimeEqualIsEquality)
{
    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_TRUE(ConstantTimeEqual("alice", "alice"));
    EXPECT_FALSE(ConstantTimeEqual("alice", "alicf"));
    EXPECT_FALSE(ConstantTimeEqual("alice", "alic"));
    EXPECT_FALSE(ConstantTimeEqual("alic", "alice"));
    EXPECT_FALSE(ConstantTimeEqual("a", std::string_view("a\0", 2)));
}

struct TBasicCase {
    std::string_view Header;
    std::optional<std::pair<std::string, std::string>> Credentials;
};

class Basic : public ::testing::TestWithParam<TBasicCase> { };

TEST_P(Basic, DecodesTheScheme)
{
    EXPECT_EQ(BasicCredentials(GetParam().Header), GetParam().Credentials) << GetParam().Header;
}

using TPair = std::pair<std::string, std::string>;
INSTANTIATE_TEST_SUITE_P(Headers, Basic,
    ::testing::Values(TBasicCase { "Basic YWxpY2U6c2VjcmV0", TPair { "alice", "secret" } },
        TBasicCase { "basic YWxpY2U6c2VjcmV0", TPair { "alice", "secret" } },
        TBasicCase { "Basic YTpiOmM=", TPair { "a", "b:c" } },
        TBasicCase { "Basic Og==", TPair { "", "" } },
        TBasicCase { "Basic YWxpY2U=", std::nullopt },
        TBasicCase { "Bearer YWxpY2U6c2VjcmV0", std::nullopt },
        TBasicCase { "Basic YWxp*2U6c2VjcmV0", std::nullopt },
        TBasicCase { "Basic YWxpY2U6c2VjcmV", std::nullopt }, TBasicCase { "", std::nullopt },
        TBasicCase { "Basic =YWx", std::nullopt }));

TEST(Credentials, ChecksBcryptOfEitherSpelling)
{
    const TCredentials users({ { "alice", bcrypt("one") }, { "bob", bcrypt("two", "$2y$") } });
    EXPECT_TRUE(users.Check("alice", "one"));
    EXPECT_TRUE(users.Check("alice", "one")) << "the second time";
    EXPECT_TRUE(users.Check("bob", "two"));
    EXPECT_FALSE(users.Check("alice", "two"));
    EXPECT_FALSE(users.Check("alice", "one "));
    EXPECT_FALSE(users.Check("alice", std::string_view("one\0x", 5)));
    EXPECT_FALSE(users.Check("carol", "one"));
    EXPECT_FALSE(users.Check("Alice", "one"));
    EXPECT_FALSE(users.Check("", ""));
}

} // namespace
