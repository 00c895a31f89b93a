// The web configuration module's entry point (see web_module.h).
#include "web_module.h"

namespace sensorscope::cli {
namespace {
    // Both methods are noexcept, so an exception that got out would end the process. Each one
    // catches whatever is thrown and turns it into an empty result.
    class TModule final : public TWebConfigModule {
    public:
        [[nodiscard]] std::optional<TWebConfig> Load(
            const std::filesystem::path& path, std::string& problem) const noexcept override
        {
            try {
                return LoadWebConfig(path);
            } catch (const std::exception& e) {
                problem = e.what();
            } catch (...) {
                // What was thrown carries no text here, so the message is made from the path
                // alone.
                problem = path.string() + ": cannot be read";
            }
            return std::nullopt;
        }
        [[nodiscard]] std::shared_ptr<const TPasswordCheck> Users(
            const std::map<std::string, std::string>& users) const noexcept override
        {
            try {
                return std::make_shared<const TCredentials>(users);
            } catch (...) { // NOLINT(bugprone-empty-catch): none, and the caller says so
                return nullptr;
            }
        }
    };
} // namespace
} // namespace sensorscope::cli

// C linkage keeps the name unmangled, since the loader finds it by the string in
// WebConfigModuleEntry: the two must stay the same.
extern "C" __attribute__((visibility("default"))) const sensorscope::cli::TWebConfigModule*
sensorscope_web_config_module()
{
    static const sensorscope::cli::TModule module;
    return &module;
}
