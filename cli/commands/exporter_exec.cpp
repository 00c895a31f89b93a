#include "errors.h"
#include "subcommands.h"
#include "text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sensorscope::cli {

void RunExporterProgram(const std::vector<std::string>& arguments)
{
    constexpr const char* Program = "sensorscope-exporter";
    std::vector<std::string> texts { Program };
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // Beside this program: the installed pair, or the build tree's.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / Program;
        if (access(beside.c_str(), X_OK) == 0)
            execv(beside.c_str(), argv.data());
    }
    execvp(Program, argv.data());
    throw EFailure(Concat({ "cannot run ", Program, ": ", std::strerror(errno) }));
}

} // namespace sensorscope::cli
