// What the tests that run the tool on fake machines under umockdev-run share: the environment
// they set up once, and the quoting of the command lines they hand to the shell.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sensorscope::testing {

// `s` as one word for the shell, in single quotes.
inline std::string ShellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    return q.append("'");
}

class TMachineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // umockdev's preload library comes before the sanitizer runtime in a sanitizer build;
        // no location service of the machine the tests run on may join the listing.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options
            = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string())
            + "verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
    }
};

} // namespace sensorscope::testing
