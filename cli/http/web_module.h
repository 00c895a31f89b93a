// The web configuration module: what reads --web.config.file and checks its users' passwords,
// a shared object of its own with yaml-cpp and libxcrypt behind it, so that the exporter maps
// those libraries (about 0.4 MiB of its resident memory) only when it is given a file. The
// exporter and the module are built together and share the C++ runtime: the interface is this
// abstract class, whose one instance the module's entry point gives. No exception crosses
// between them all the same: the module says what failed.
#pragma once

#include "web_config.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sensorscope::cli {

class TWebConfigModule {
public:
    TWebConfigModule() = default;
    virtual ~TWebConfigModule() = default;
    TWebConfigModule(const TWebConfigModule&) = delete;
    TWebConfigModule& operator=(const TWebConfigModule&) = delete;

    // LoadWebConfig's: the file parsed, its certificate and key files read; none where it
    // cannot be used, `problem` then saying why, with the file's name and line.
    [[nodiscard]] virtual std::optional<TWebConfig> Load(
        const std::filesystem::path& path, std::string& problem) const noexcept = 0;
    // The check of `users` (name -> bcrypt hash); none where it cannot be made.
    [[nodiscard]] virtual std::shared_ptr<const TPasswordCheck> Users(
        const std::map<std::string, std::string>& users) const noexcept = 0;
};

// The module's file name, and its entry point: a function of no arguments that gives the
// module, which lives as long as the process.
inline constexpr const char* WebConfigModuleFile = "web-config.so";
inline constexpr const char* WebConfigModuleEntry = "sensorscope_web_config_module";
using TWebConfigModuleEntry = const TWebConfigModule*();

// The module, opened on the first call: beside the program in a build tree, else where it is
// installed, relative to the program. Throws EFailure naming the module where it cannot be opened.
const TWebConfigModule& WebConfigModule();
// Through the module: its Load, throwing EWebConfig; its Users, throwing EFailure.
TWebConfig LoadThrough(const TWebConfigModule& module, const std::filesystem::path& path);
std::shared_ptr<const TPasswordCheck> UsersThrough(
    const TWebConfigModule& module, const std::map<std::string, std::string>& users);

} // namespace sensorscope::cli
