// The web configuration module's entry point (see web_module.h).
#include "web_module.h"

namespace sensorscope::cli {
namespace {
    class TModule final : public TWebConfigModule {
    public:
        [[nodiscard]] TWebConfig Load(const std::filesystem::path& path) const override
        {
            return LoadWebConfig(path);
        }
        [[nodiscard]] std::shared_ptr<const TPasswordCheck> Users(
            std::map<std::string, std::string> users) const override
        {
            return std::make_shared<const TCredentials>(std::move(users));
        }
    };
} // namespace
} // namespace sensorscope::cli

extern "C" __attribute__((visibility("default"))) const sensorscope::cli::TWebConfigModule*
sensorscope_web_config_module()
{
    static const sensorscope::cli::TModule module;
    return &module;
}
