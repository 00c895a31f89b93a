/*
 * Turns the YAML text of the web configuration into a TWebConfig and checks passwords against its
 * bcrypt hashes. LoadWebConfig reads the file, hands the text to ParseWebConfig and then fills in
 * the PEM texts. The parse functions share a const TParser, which turns each defect into an
 * EWebConfig, so a caller gets a whole configuration or an exception. Fields are stored as the
 * mapping is walked, and rules that span several fields are checked afterwards. TCredentials
 * copies the users, makes one decoy hash on construction, and Check then only reads that state.
 */
#include "web_config.h"

#include <yaml-cpp/yaml.h>

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace sensorscope::cli {

namespace {
    // Headers the file may set on every answer, as exporter-toolkit allows them.
    constexpr std::array<std::string_view, 5> AllowedHeaders { "Strict-Transport-Security",
        "X-Content-Type-Options", "X-Frame-Options", "X-XSS-Protection",
        "Content-Security-Policy" };

    // Assumed by makeDecoy for a hash whose cost field cannot be read.
    constexpr int BcryptCost = 10;
    // More than any configuration, certificate chain or CA bundle is.
    constexpr std::size_t FileLimit = 4U << 20U;

    // Typed access to YAML nodes for one named input. A node of the wrong kind ends in Fail, which
    // throws, so callers use the returned values without checking them again.
    class TParser {
    public:
        explicit TParser(std::string name)
            : name_(std::move(name))
        { }

        [[noreturn]] void Fail(const YAML::Node& at, std::string_view what) const
        {
            Fail(at.Mark(), what);
        }
        [[noreturn]] void Fail(const YAML::Mark& mark, std::string_view what) const
        {
            std::string where(name_);
            if (!mark.is_null())
                where += ":" + std::to_string(mark.line + 1);
            throw EWebConfig(where + ": " + std::string(what));
        }

        // Calls `field(key, value)` for each entry of the mapping `node`, whose keys must be
        // among `known`.
        template <class F>
        void Entries(const YAML::Node& node, std::string_view what,
            std::initializer_list<std::string_view> known, F field) const
        {
            // A section left blank counts as one without entries, and an empty file as an empty
            // configuration. Callers that need a field must therefore check for it after the walk,
            // as parseTls does for cert_file.
            if (node.IsNull())
                return;
            if (!node.IsMap())
                Fail(node, std::string(what) + " is no mapping");
            std::set<std::string, std::less<>> seen;
            for (const auto& entry : node) {
                const std::string key = Scalar(entry.first, "a key");
                // An empty known list accepts any key. The headers and the users rely on this, as
                // their keys are data and are checked in the callbacks.
                if (known.size() != 0 && std::find(known.begin(), known.end(), key) == known.end())
                    Fail(entry.first, "unknown field " + key + " in " + std::string(what));
                // YAML leaves a key given twice undefined, and which one a reader takes with
                // it: the second user of a name must not be silently the first.
                if (!seen.insert(key).second)
                    Fail(entry.first, key + " is given twice in " + std::string(what));
                field(key, entry.first, entry.second);
            }
        }

        [[nodiscard]] std::string Scalar(const YAML::Node& node, std::string_view what) const
        {
            if (!node.IsScalar())
                Fail(node, std::string(what) + " is no text");
            return node.Scalar();
        }

        // Returns the position of the value in names, which callers cast to an enum. This holds
        // only while names has the enum's order: "TLS12" is at 2, the value of TTlsVersion::Tls12.
        template <std::size_t N>
        [[nodiscard]] std::size_t Choice(const YAML::Node& node, std::string_view what,
            const std::array<std::string_view, N>& names) const
        {
            const std::string value = Scalar(node, what);
            const auto found = std::find(names.begin(), names.end(), value);
            if (found == names.end())
                Fail(node, "unknown " + std::string(what) + " " + value);
            return static_cast<std::size_t>(found - names.begin());
        }

        // The texts of the sequence `node`, each one of `allowed` where that is given.
        [[nodiscard]] std::vector<std::string> Texts(const YAML::Node& node, std::string_view what,
            const std::function<bool(const std::string&)>& allowed = {}) const
        {
            std::vector<std::string> texts;
            // A list key without a value gives an empty list, the same as leaving the key out.
            if (node.IsNull())
                return texts;
            if (!node.IsSequence())
                Fail(node, std::string(what) + " is no list");
            for (const auto& item : node) {
                std::string text = Scalar(item, std::string("an entry of ") + std::string(what));
                if (allowed && !allowed(text))
                    Fail(item, "unsupported " + std::string(what) + " entry " + text);
                texts.push_back(std::move(text));
            }
            return texts;
        }

    private:
        std::string name_;
    };

    bool isBcrypt(std::string_view hash)
    {
        if (!(hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$")))
            return false;
        // The prefix test comes first because libxcrypt knows other hash methods too, and their
        // settings could also be reported as OK.
        return crypt_checksalt(std::string(hash).c_str()) == CRYPT_SALT_OK;
    }

    // Keeps line breaks out of header values and user names; a CR or LF in a value would end the
    // header early. The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text,
    // would be negative and count as below 0x20.
    bool hasControl(std::string_view text)
    {
        return std::any_of(text.begin(), text.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    }

    // Reads the fields in whatever order the file has them, then checks how they fit together.
    // prefer_server_cipher_suites is accepted but sets nothing. The file names are kept as
    // written; LoadWebConfig resolves and reads them.
    TTlsServerConfig parseTls(const TParser& parser, const YAML::Node& node)
    {
        TTlsServerConfig tls;
        parser.Entries(node, "tls_server_config",
            { "cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version",
                "max_version", "cipher_suites", "curve_preferences", "client_allowed_sans",
                "prefer_server_cipher_suites" },
            [&](const std::string& key, const YAML::Node&, const YAML::Node& value) {
                if (key == "cert_file")
                    tls.CertFile = parser.Scalar(value, key);
                else if (key == "key_file")
                    tls.KeyFile = parser.Scalar(value, key);
                else if (key == "client_ca_file")
                    tls.ClientCaFile = parser.Scalar(value, key);
                else if (key == "client_auth_type")
                    tls.ClientAuth
                        = static_cast<TClientAuth>(parser.Choice(value, key, ClientAuthNames));
                else if (key == "min_version")
                    tls.MinVersion
                        = static_cast<TTlsVersion>(parser.Choice(value, key, TlsVersionNames));
                else if (key == "max_version")
                    tls.MaxVersion
                        = static_cast<TTlsVersion>(parser.Choice(value, key, TlsVersionNames));
                else if (key == "cipher_suites")
                    tls.CipherSuites = parser.Texts(value, key, [](const std::string& name) {
                        // Inside this lambda CipherSuites is the table, not the member of the same
                        // name. Refusing unknown names here is what lets TlsPriorities look each
                        // one up later without reporting an error.
                        return std::any_of(CipherSuites.begin(), CipherSuites.end(),
                            [&](const TCipherSuite& suite) { return suite.Name == name; });
                    });
                else if (key == "curve_preferences")
                    tls.Curves = parser.Texts(value, key, [](const std::string& name) {
                        return std::any_of(Curves.begin(), Curves.end(),
                            [&](const TCurve& curve) { return curve.Name == name; });
                    });
                else if (key == "client_allowed_sans")
                    tls.ClientAllowedSans = parser.Texts(value, key);
            });
        // The defaults take part: a file with only "max_version: TLS11" fails, since MinVersion
        // stays at Tls12. Without this check the version loop in versionPriorities would add
        // nothing and leave no version enabled.
        if (tls.MaxVersion < tls.MinVersion)
            parser.Fail(node, "max_version is below min_version");
        // Only a certificate that was asked for can be checked for its names.
        if (!tls.ClientAllowedSans.empty() && tls.ClientAuth == TClientAuth::NoClientCert)
            parser.Fail(node, "client_allowed_sans is given, but client_auth_type is NoClientCert");
        if (tls.CertFile.empty())
            parser.Fail(node, "tls_server_config has no cert_file");
        if (tls.KeyFile.empty())
            parser.Fail(node, "tls_server_config has no key_file");
        // libmicrohttpd asks a client for its certificate only where it has authorities to
        // name: every type but NoClientCert needs the file here.
        if (tls.ClientAuth != TClientAuth::NoClientCert && tls.ClientCaFile.empty())
            parser.Fail(
                node, "client_auth_type asks for client certificates without a client_ca_file");
        if (!tls.ClientCaFile.empty() && tls.ClientAuth == TClientAuth::NoClientCert)
            parser.Fail(node, "client_ca_file is given, but client_auth_type is NoClientCert");
        return tls;
    }

    void parseHttp(const TParser& parser, const YAML::Node& node, TWebConfig& config)
    {
        parser.Entries(node, "http_server_config", { "headers", "http2" },
            [&](const std::string& key, const YAML::Node&, const YAML::Node& value) {
                if (key == "http2")
                    return; // served as HTTP/1.1; a client that asks for 2 falls back
                parser.Entries(value, "headers", {},
                    [&](const std::string& name, const YAML::Node& at, const YAML::Node& text) {
                        // The comparison is exact, so a listed header written in another letter
                        // case is refused as well.
                        if (std::find(AllowedHeaders.begin(), AllowedHeaders.end(), name)
                            == AllowedHeaders.end())
                            parser.Fail(at, "the header " + name + " may not be set");
                        const std::string v = parser.Scalar(text, name);
                        if (hasControl(v))
                            parser.Fail(text, "the header " + name + " has a control character");
                        config.Headers.emplace_back(name, v);
                    });
            });
    }

    void parseUsers(const TParser& parser, const YAML::Node& node, TWebConfig& config)
    {
        parser.Entries(node, "basic_auth_users", {},
            [&](const std::string& name, const YAML::Node& at, const YAML::Node& value) {
                // BasicCredentials splits at the first colon, so a user whose name contains one
                // could never log in. It is better refused here than found out at the login.
                if (name.empty() || name.find(':') != std::string::npos || hasControl(name))
                    parser.Fail(at, "a user name is empty or has a colon or control character");
                const std::string hash = parser.Scalar(value, "a password hash");
                if (!isBcrypt(hash))
                    parser.Fail(value, "the password of " + name + " is no bcrypt hash");
                // emplace would keep the first of two equal names, but Entries has already refused
                // a name given twice.
                config.Users.emplace(name, hash);
            });
    }

    // Changes file in place: a relative name is replaced by the resolved one, so the configuration
    // afterwards holds the path that was really read.
    std::string readFile(const TParser& parser, const YAML::Mark& at, std::filesystem::path& file,
        const std::filesystem::path& base)
    {
        if (file.is_relative())
            file = base / file;
        std::string text;
        try {
            text = ReadRegularFile(file, FileLimit);
        } catch (const EWebConfig& e) {
            // The message of ReadRegularFile already starts with the path; here it gains the name
            // of the configuration file in front, so both are known.
            parser.Fail(at, std::string("cannot read ") + e.what());
        }
        if (text.empty())
            parser.Fail(at, "cannot read " + file.string() + ": the file is empty");
        return text;
    }

    std::string kindOf(mode_t mode)
    {
        if (S_ISDIR(mode))
            return "it is a directory";
        if (S_ISFIFO(mode))
            return "it is a FIFO";
        if (S_ISCHR(mode) || S_ISBLK(mode))
            return "it is a device";
        if (S_ISSOCK(mode))
            return "it is a socket";
        return "it is no regular file";
    }

    // Owns one file descriptor and closes it on every way out of ReadRegularFile, the throws
    // included. Copying is deleted because two owners would close the same number twice, and by
    // then it could belong to another file.
    class TFd {
    public:
        explicit TFd(int fd) noexcept
            : fd_(fd)
        { }
        ~TFd()
        {
            if (fd_ >= 0)
                close(fd_);
        }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;
        [[nodiscard]] int Get() const noexcept { return fd_; }

    private:
        int fd_;
    };
} // namespace

std::string ReadRegularFile(const std::filesystem::path& path, std::size_t limit)
{
    // Builds the exception but does not throw it; the throw stands at each call, where the end of
    // the flow can be seen.
    const auto fail = [&path](const std::string& why) -> EWebConfig {
        return EWebConfig(path.string() + ": " + why);
    };
    // Looked at before it is opened: opening a FIFO waits for a writer, a device may do
    // anything. A file swapped in between is caught by the look at what was opened.
    struct stat status { };
    if (stat(path.c_str(), &status) != 0)
        throw fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw fail(kindOf(status.st_mode));
    // O_NONBLOCK makes the open return at once even if a FIFO has taken the file's place since the
    // stat. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw fail(std::strerror(errno));
    if (fstat(fd.Get(), &status) != 0)
        throw fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw fail(kindOf(status.st_mode));
    std::string text;
    std::array<char, 16384> buffer {};
    for (;;) {
        const ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
        // A signal may interrupt the read before any byte has arrived; that is no failure, and the
        // read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fail("cannot be read: " + std::string(std::strerror(errno)));
        if (got == 0)
            break;
        // Counts the bytes really read rather than trusting the size from fstat, so a file that
        // grows meanwhile is stopped too. The test comes before the append: text never exceeds
        // limit, and a file of exactly limit bytes is accepted.
        if (text.size() + static_cast<std::size_t>(got) > limit)
            throw fail("the file is larger than " + std::to_string(limit >> 20U) + " MiB");
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

// Errors of yaml-cpp are turned into EWebConfig in both steps, so callers have one type to catch.
// The second try is needed because access to the nodes can throw as well as loading them.
TWebConfig ParseWebConfig(std::string_view text, std::string_view name)
{
    const TParser parser { std::string(name) };
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        parser.Fail(e.mark, e.msg);
    }
    TWebConfig config;
    try {
        // Entries lets only these three keys through, so the last branch of the callback can be
        // nothing but basic_auth_users.
        parser.Entries(root, "the file",
            { "tls_server_config", "http_server_config", "basic_auth_users" },
            [&](const std::string& key, const YAML::Node&, const YAML::Node& value) {
                if (key == "tls_server_config")
                    config.Tls = parseTls(parser, value);
                else if (key == "http_server_config")
                    parseHttp(parser, value, config);
                else
                    parseUsers(parser, value, config);
            });
    } catch (const YAML::Exception& e) {
        parser.Fail(e.mark, e.msg);
    }
    return config;
}

TWebConfig LoadWebConfig(const std::filesystem::path& path)
{
    const std::string text = ReadRegularFile(path, FileLimit);
    TWebConfig config = ParseWebConfig(text, path.string());
    if (config.Tls) {
        const TParser parser(path.string());
        // Relative names count from the directory of the configuration file, not the working
        // directory: "/etc/x/web.yml" with "tls/cert.pem" reads "/etc/x/tls/cert.pem".
        const std::filesystem::path base = path.parent_path();
        TTlsServerConfig& tls = *config.Tls;
        // The contents become part of the configuration and of its comparison. A certificate
        // renewed under the same file name therefore makes two loaded configurations unequal.
        tls.Cert = readFile(parser, {}, tls.CertFile, base);
        tls.Key = readFile(parser, {}, tls.KeyFile, base);
        if (!tls.ClientCaFile.empty())
            tls.ClientCa = readFile(parser, {}, tls.ClientCaFile, base);
    }
    return config;
}

namespace {
    // Hashes password with the method, cost and salt that setting begins with. A complete hash
    // serves as a setting too, which is how Check repeats the hashing of a stored one. A failure
    // gives nullopt.
    std::optional<std::string> bcrypt(std::string_view password, const std::string& setting)
    {
        // On the heap because crypt_data takes tens of kilobytes, much for a thread's stack.
        auto data = std::make_unique<crypt_data>();
        std::string phrase(password);
        const char* hashed = crypt_rn(
            phrase.c_str(), setting.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
        std::optional<std::string> result;
        // hashed points into data, so it must be copied before the wipe below. A text that starts
        // with '*' is libxcrypt's mark of failure, never a hash.
        if (hashed != nullptr && hashed[0] != '*')
            result.emplace(hashed);
        // The password leaves no copy in freed memory, nor does the hash's working state.
        explicit_bzero(phrase.data(), phrase.size());
        explicit_bzero(data.get(), sizeof(crypt_data));
        return result;
    }

    // Gives lowercase letters only. With no zero byte among them, the C string handed to crypt_rn
    // has the full length.
    std::string randomText(std::size_t bytes)
    {
        std::random_device random;
        std::string text(bytes, '\0');
        for (char& c : text)
            c = static_cast<char>('a' + random() % 26);
        return text;
    }

    // The cost of a bcrypt hash ("$2b$10$..."), none where it is not one.
    std::optional<int> bcryptCost(std::string_view hash)
    {
        // Takes the two digits at positions 4 and 5, between the dollar signs at 3 and 6:
        // "$2b$12$..." gives 1 * 10 + 2 = 12.
        if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$'
            || hash[4] < '0' || hash[4] > '9' || hash[5] < '0' || hash[5] > '9')
            return std::nullopt;
        return (hash[4] - '0') * 10 + (hash[5] - '0');
    }

    // A hash of the highest cost among the users', so that an unknown name takes as long as
    // the slowest known one and names cannot be told apart by the time of the answer.
    std::string makeDecoy(const std::vector<std::pair<std::string, std::string>>& users)
    {
        // With users at the costs 8, 10 and 12 the decoy gets 12. Each step of the cost doubles
        // the work, so a lower one would answer noticeably faster.
        int cost = 0;
        for (const auto& [name, hash] : users)
            cost = std::max(cost, bcryptCost(hash).value_or(BcryptCost));
        const std::string salt = randomText(16);
        std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting {};
        if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), salt.data(),
                static_cast<int>(salt.size()), setting.data(), static_cast<int>(setting.size()))
            == nullptr)
            return {};
        return bcrypt(randomText(32), setting.data()).value_or(std::string());
    }
} // namespace

// users_ must stay declared before decoy_, since members are initialised in that order and the
// decoy is made from users_. With any users, construction takes the time of one bcrypt hash.
TCredentials::TCredentials(std::map<std::string, std::string> users)
    : users_(users.begin(), users.end())
    , decoy_(users_.empty() ? std::string() : makeDecoy(users_))
{ }

bool TCredentials::Check(std::string_view user, std::string_view password) const
{
    // crypt_rn takes a C string and would stop at a zero byte, so a password followed by one and
    // further text would pass as the password alone.
    if (password.find('\0') != std::string_view::npos)
        return false;
    const std::string* hash = nullptr;
    // Runs through all users without stopping at a match, so the time does not tell where in the
    // list a name stands. The names are unique, as they come from a map.
    for (const auto& [name, h] : users_) {
        if (ConstantTimeEqual(name, user))
            hash = &h;
    }
    // The hashing is done for an unknown name too, and the verdict comes only afterwards.
    // Returning early when hash is null would undo the purpose of the decoy.
    const std::string& setting = hash != nullptr ? *hash : decoy_;
    const std::optional<std::string> hashed = bcrypt(password, setting);
    // The test of hash is what refuses an unknown name: even a password that matched the decoy
    // would not log anyone in.
    return hash != nullptr && hashed && ConstantTimeEqual(*hashed, *hash);
}

} // namespace sensorscope::cli
