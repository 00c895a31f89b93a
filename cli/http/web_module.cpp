/*
 * Finds the web configuration module on disk, opens it once, and turns its empty results into
 * exceptions for the callers. WebConfigModule builds one TLoaded at its first call, which tries
 * the candidate paths, opens the library and asks its entry point for the module. LoadThrough and
 * UsersThrough then work on the module they are given.
 */
#include "web_module.h"

#include "errors.h"
#include "platform/os/runtime_library.h"
#include "text.h"

#include <system_error>
#include <vector>

namespace sensorscope::cli {

namespace {
    // Where the module may be, in the order tried: beside the program (its build tree), then
    // where the package installs it, relative to the program.
    std::vector<std::filesystem::path> candidates()
    {
        std::error_code error;
        // The link names the running program itself, whatever the working directory or the name it
        // was started by.
        const std::filesystem::path program
            = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path installed
            = std::filesystem::path(SENSORSCOPE_WEB_MODULE_DIR) / WebConfigModuleFile;
        if (error)
            return { installed };
        const std::filesystem::path directory = program.parent_path();
        // Normalising works on the text only: with ../lib as the relative directory,
        // /usr/bin/../lib becomes /usr/lib, which reads better in an error message.
        return { directory / WebConfigModuleFile,
            (directory / SENSORSCOPE_WEB_MODULE_RELATIVE_DIR / WebConfigModuleFile)
                .lexically_normal() };
    }

    struct TLoaded {
        std::filesystem::path File;
        std::unique_ptr<os::TRuntimeLibrary> Library;
        const TWebConfigModule* Module = nullptr;

        TLoaded()
        {
            const std::vector<std::filesystem::path> files = candidates();
            // Where no candidate exists the last one stands, so that the error names the installed
            // place. The list has at least one entry on either path.
            File = files.back();
            for (const std::filesystem::path& file : files) {
                std::error_code error;
                if (std::filesystem::exists(file, error)) {
                    File = file;
                    break;
                }
            }
            Library = std::make_unique<os::TRuntimeLibrary>(File.string());
            TWebConfigModuleEntry* entry = Library->Symbol(WebConfigModuleEntry);
            if (entry != nullptr)
                Module = entry();
        }
    };
} // namespace

const TWebConfigModule& WebConfigModule()
{
    // Kept in a static because the module's code must stay mapped while its objects are in use. A
    // failed opening is kept too: later calls throw again without another try.
    static const TLoaded loaded;
    if (loaded.Module == nullptr)
        throw EFailure(Concat({ "--web.config.file needs the web configuration module ",
            loaded.File.string(), ", which cannot be opened: ", loaded.Library->Error() }));
    return *loaded.Module;
}

TWebConfig LoadThrough(const TWebConfigModule& module, const std::filesystem::path& path)
{
    std::string problem;
    std::optional<TWebConfig> config = module.Load(path, problem);
    if (!config)
        throw EWebConfig(problem);
    return std::move(*config);
}

std::shared_ptr<const TPasswordCheck> UsersThrough(
    const TWebConfigModule& module, const std::map<std::string, std::string>& users)
{
    std::shared_ptr<const TPasswordCheck> check = module.Users(users);
    if (!check)
        throw EFailure("the basic auth users cannot be checked");
    return check;
}

} // namespace sensorscope::cli
