// A library opened at run time: what it binds, and why it cannot.
#include "platform/os/runtime_library.h"

#include <gtest/gtest.h>

#include <cstring>

using sensorscope::os::TRuntimeLibrary;

namespace {

// The C library is open in every process already; opening it again only counts a reference.
constexpr const char* LibC = "libc.so.6";

TEST(RuntimeLibrary, BindsFunctionsAndObjectsByName)
{
    TRuntimeLibrary library(LibC);
    decltype(&std::strlen) length = library.Symbol("strlen");
    char*** environment = library.Symbol("environ");
    ASSERT_TRUE(library.Complete()) << library.Error();
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4U);
    EXPECT_NE(environment, nullptr);
}

TEST(RuntimeLibrary, ASymbolItLacksIsNamedAndLeftNull)
{
    TRuntimeLibrary library(LibC);
    void (*missing)() = library.Symbol("sensorscope_no_such_function");
    decltype(&std::strlen) length = library.Symbol("strlen");
    EXPECT_FALSE(library.Complete());
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(length, nullptr) << "later symbols are still bound";
    EXPECT_EQ(library.Error(), "libc.so.6 has no sensorscope_no_such_function")
        << "the first one missing";
}

TEST(RuntimeLibrary, ALibraryThatCannotBeOpenedSaysWhyAndBindsNothing)
{
    TRuntimeLibrary library("libsensorscope-no-such-library.so.0");
    decltype(&std::strlen) length = library.Symbol("strlen");
    EXPECT_FALSE(library.Complete());
    EXPECT_EQ(length, nullptr);
    EXPECT_NE(library.Error().find("libsensorscope-no-such-library.so.0"), std::string::npos)
        << library.Error();
}

} // namespace
