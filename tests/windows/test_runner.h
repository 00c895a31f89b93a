// A small test runner for the Windows test programs (GoogleTest is not built for mingw-w64).
// Each check that fails prints where and what; Run prints one line per case and closes with
// "N passed, N failed".
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::testing {

struct TCaseResult {
    int Failures = 0;
};

inline TCaseResult*& CurrentCase()
{
    static TCaseResult* current = nullptr;
    return current;
}

inline void Fail(const char* file, int line, const std::string& what)
{
    std::printf("    %s:%d: %s\n", file, line, what.c_str());
    ++CurrentCase()->Failures;
}

template <class A, class B>
std::string Mismatch(const char* expression, const A& actual, const B& expected)
{
    std::ostringstream text;
    text << expression << ": got \"" << actual << "\", expected \"" << expected << "\"";
    return text.str();
}

struct TTestCase {
    std::string Name;
    std::function<void()> Body;
};

// Runs every case, also after an exception escapes one (which fails it), and returns the exit
// code: 0 when all passed.
inline int Run(const std::vector<TTestCase>& cases)
{
    int passed = 0;
    int failed = 0;
    for (const TTestCase& test : cases) {
        TCaseResult result;
        CurrentCase() = &result;
        try {
            test.Body();
        } catch (const std::exception& e) {
            Fail(__FILE__, __LINE__, std::string("unexpected exception: ") + e.what());
        } catch (...) {
            Fail(__FILE__, __LINE__, "unexpected exception");
        }
        std::printf("%s %s\n", result.Failures == 0 ? "[ OK ]" : "[FAIL]", test.Name.c_str());
        (result.Failures == 0 ? passed : failed) += 1;
    }
    CurrentCase() = nullptr;
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace sensorscope::testing

#define EXPECT_TRUE(condition)                                                                     \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::sensorscope::testing::Fail(__FILE__, __LINE__, "expected: " #condition);             \
    } while (false)

#define EXPECT_EQ(actual, expected)                                                                \
    do {                                                                                           \
        const auto& actualValue_ = (actual);                                                       \
        const auto& expectedValue_ = (expected);                                                   \
        if (!(actualValue_ == expectedValue_))                                                     \
            ::sensorscope::testing::Fail(__FILE__, __LINE__,                                       \
                ::sensorscope::testing::Mismatch(#actual, actualValue_, expectedValue_));          \
    } while (false)
