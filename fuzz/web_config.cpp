// The web configuration file of serve (--web.config.file), as an operator or a tool writes it:
// whatever the text, it is taken or refused with EWebConfig naming the file, never anything
// else, and what is taken holds only users with bcrypt hashes and names without a colon.
#include "fuzz_check.h"

#include "web_config.h"

#include <string>

using namespace sensorscope::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    try {
        const TWebConfig config = ParseWebConfig(text, "web.yml");
        for (const auto& [name, hash] : config.Users) {
            FUZZ_CHECK(!name.empty() && name.find(':') == std::string::npos);
            FUZZ_CHECK(hash.starts_with("$2"));
        }
        if (config.Tls) {
            FUZZ_CHECK(!config.Tls->CertFile.empty() && !config.Tls->KeyFile.empty());
            FUZZ_CHECK(config.Tls->Cert.empty()); // nothing is read while parsing
        }
        FUZZ_CHECK(ParseWebConfig(text, "web.yml") == config);
    } catch (const EWebConfig& e) {
        FUZZ_CHECK(std::string_view(e.what()).starts_with("web.yml"));
    }
    return 0;
}
