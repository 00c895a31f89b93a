// Helpers shared by the unit tests.
#pragma once

#include "platform/sensors/testing/test_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace sensorscope::testing {

// A fixture whose process-wide manager is the in-memory test backend.
class TestBackendFixture : public ::testing::Test {
protected:
    void SetUp() override { backend = System::Sensors::Testing::InstallTestBackend(); }
    void TearDown() override { System::Sensors::Testing::UninstallTestBackend(); }

    std::shared_ptr<System::Sensors::Testing::TTestBackendState> backend;
};

inline std::string ReadTestData(const std::string& name)
{
    std::ifstream in(std::string(SENSORSCOPE_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace sensorscope::testing
