// Switch states as the event node reports them through EVIOCGSW.
#include "testbed.h"

#include <array>
#include <climits>

#include <linux/input.h>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::OpenSource;
using sensorscope::testing::Testbed;

namespace {

constexpr std::size_t WordBits = sizeof(unsigned long) * CHAR_BIT;

// Answers EVIOCGSW with `State` and nothing else.
struct SwitchNode {
    std::array<unsigned long, (SW_MAX + WordBits) / WordBits> State {};

    static gboolean handle(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        if (_IOC_TYPE(request) != 'E' || _IOC_NR(request) != _IOC_NR(EVIOCGSW(0)))
            return FALSE;
        auto& state = static_cast<SwitchNode*>(self)->State;
        const std::size_t size = std::min<std::size_t>(_IOC_SIZE(request), sizeof state);
        GError* error = nullptr;
        UMockdevIoctlData* buffer
            = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
        if (buffer == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        umockdev_ioctl_data_update(
            buffer, 0, reinterpret_cast<guint8*>(state.data()), static_cast<gint>(size));
        umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
        return TRUE;
    }
};

struct SwitchCase {
    const char* Name;
    const char* Capabilities;
    std::vector<unsigned> Closed; // the switch codes that are on
    std::uint8_t Property;
    double Value;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SwitchState : public ::testing::TestWithParam<SwitchCase> { };

TEST_P(SwitchState, IsReadFromTheEventNode)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const SwitchCase& c = GetParam();
    Testbed bed;
    const std::string input = bed.Add("input", "input4",
        { { "name", "switches\n" }, { "capabilities/sw", std::string(c.Capabilities) + "\n" } });
    bed.AddFromString("P: " + input.substr(4)
        + "/event4\nN: input/event4\nE: SUBSYSTEM=input\nE: DEVNAME=/dev/input/event4\n"
          "A: dev=13:68\\n\n");
    SwitchNode node;
    for (unsigned code : c.Closed)
        node.State[code / WordBits] |= 1UL << (code % WordBits);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&SwitchNode::handle), &node);
    ASSERT_TRUE(bed.AttachIoctl("/dev/input/event4", handler));

    const TSensorArray sensors = OpenSource(InputSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TReading r = sensors[0]->Read(c.Property);
    EXPECT_EQ(r.Status, TReadStatus::Ok);
    EXPECT_EQ(r.Value, c.Value);
    EXPECT_EQ(r.Source, "event node");
    g_object_unref(handler);
}

constexpr auto one = static_cast<std::uint8_t>(TCustomMechanicalSensor::TProperty::SwitchState);
constexpr auto many
    = static_cast<std::uint8_t>(TCustomMechanicalSensor::TProperty::SwitchArrayState);

INSTANTIATE_TEST_SUITE_P(States, SwitchState,
    ::testing::Values(SwitchCase { "lid closed", "1", { SW_LID }, one, 1.0 },
        SwitchCase { "lid open", "1", {}, one, 0.0 },
        SwitchCase { "tablet mode on, dock off", "22", { SW_TABLET_MODE }, many, 1.0 },
        SwitchCase { "dock on, tablet mode off", "22", { SW_DOCK }, many, 2.0 },
        SwitchCase { "both", "22", { SW_TABLET_MODE, SW_DOCK }, many, 3.0 },
        SwitchCase { "a state of a switch the device lacks is not counted", "22",
            { SW_LID, SW_DOCK }, many, 2.0 }));

} // namespace
