// A umockdev testbed for the Linux sources: fake sysfs devices that libudev, the sysfs reader
// and the hotplug monitor all see. The test binary runs under umockdev-wrapper.
#pragma once

#include "platform/sensors/linux/sources.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sensorscope::testing {

// The ordinal of a property, as the framework's calls take it.
template <class E> std::uint8_t o(E e)
{
    return static_cast<std::uint8_t>(e);
}

using TAttributes = std::vector<std::pair<std::string, std::string>>;

class Testbed {
public:
    Testbed()
        : bed_(umockdev_testbed_new())
    {
        // Where an event node cannot tell a switch's state, the input source asks the system
        // bus and /proc/acpi, which umockdev leaves to the machine: it must not answer here.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-testbed-bus", 1);
        System::Sensors::Linux::Testing::InjectSysfsFault("/proc/acpi/button/lid",
            { System::Sensors::Linux::Testing::TSysfsFaultKind::Errno, ENOENT });
    }
    ~Testbed()
    {
        System::Sensors::Linux::Testing::ClearSysfsFaults();
        g_object_unref(bed_);
    }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds a device and returns its sysfs path ("/sys/devices/<name>").
    std::string Add(const std::string& subsystem, const std::string& name,
        const TAttributes& attributes, const TAttributes& properties = {},
        const std::string& parent = {})
    {
        std::vector<std::string> a = flatten(attributes);
        std::vector<std::string> p = flatten(properties);
        std::vector<gchar*> av = pointers(a);
        std::vector<gchar*> pv = pointers(p);
        gchar* path = umockdev_testbed_add_devicev(bed_, subsystem.c_str(), name.c_str(),
            parent.empty() ? nullptr : parent.c_str(), av.data(), pv.data());
        std::string result = path != nullptr ? path : "";
        g_free(path);
        return result;
    }

    // Adds devices described in umockdev's record format.
    void AddFromString(const std::string& description)
    {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
            ADD_FAILURE() << "umockdev: " << (error != nullptr ? error->message : "?");
            g_clear_error(&error);
        }
    }

    void SetAttribute(const std::string& syspath, const std::string& name, const std::string& value)
    {
        umockdev_testbed_set_attribute(bed_, syspath.c_str(), name.c_str(), value.c_str());
    }

    void SetBinaryAttribute(const std::string& syspath, const std::string& name, std::string bytes)
    {
        umockdev_testbed_set_attribute_binary(bed_, syspath.c_str(), name.c_str(),
            reinterpret_cast<guint8*>(bytes.data()), static_cast<gint>(bytes.size()));
    }

    // The same from hexadecimal digits ("058c09"), as report descriptors are written here.
    void SetHexAttribute(
        const std::string& syspath, const std::string& name, const std::string& hex)
    {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        SetBinaryAttribute(syspath, name, bytes);
    }

    // Lets `handler` answer the ioctls on the device node `node`.
    bool AttachIoctl(const std::string& node, UMockdevIoctlBase* handler)
    {
        GError* error = nullptr;
        const bool attached = umockdev_testbed_attach_ioctl(bed_, node.c_str(), handler, &error);
        if (!attached) {
            ADD_FAILURE() << "umockdev: " << (error != nullptr ? error->message : "?");
            g_clear_error(&error);
        }
        return attached;
    }

    // Writes `content` to the file `path` (such as "/proc/acpi/button/lid/LID0/state") inside
    // the testbed, where umockdev shows it in place of the machine's own.
    void AddFile(const std::string& path, const std::string& content)
    {
        gchar* root = umockdev_testbed_get_root_dir(bed_);
        const std::string full = std::string(root) + path;
        g_free(root);
        gchar* directory = g_path_get_dirname(full.c_str());
        g_mkdir_with_parents(directory, 0755);
        g_free(directory);
        if (!g_file_set_contents(
                full.c_str(), content.data(), static_cast<gssize>(content.size()), nullptr))
            ADD_FAILURE() << "cannot write " << full;
    }

    void Uevent(const std::string& syspath, const char* action)
    {
        umockdev_testbed_uevent(bed_, syspath.c_str(), action);
    }

    // What unplugging does: the remove event first, as umockdev does not send it.
    void Remove(const std::string& syspath)
    {
        Uevent(syspath, "remove");
        umockdev_testbed_remove_device(bed_, syspath.c_str());
    }

private:
    static std::vector<std::string> flatten(const TAttributes& pairs)
    {
        std::vector<std::string> out;
        for (const auto& [k, v] : pairs) {
            out.push_back(k);
            out.push_back(v);
        }
        return out;
    }
    static std::vector<gchar*> pointers(std::vector<std::string>& strings)
    {
        std::vector<gchar*> out;
        for (std::string& s : strings)
            out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    UMockdevTestbed* bed_;
};

// Skips a test that needs the mock environment when the binary runs without umockdev-wrapper.
inline bool InMockEnvironment()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr
        && std::string_view(preload).find("libumockdev-preload") != std::string_view::npos;
}

#define SENSORSCOPE_REQUIRE_UMOCKDEV()                                                             \
    do {                                                                                           \
        if (!sensorscope::testing::InMockEnvironment())                                            \
            GTEST_SKIP() << "needs umockdev-wrapper";                                              \
    } while (false)

// The sensors one source lists for the testbed as it is now.
inline System::Sensors::TSensorArray OpenSource(const System::Sensors::Linux::TUdevSourceUnit& unit)
{
    System::Sensors::Linux::TUdevSensorSource source(unit);
    System::Sensors::TSensorArray sensors;
    source.Open(sensors);
    return sensors;
}

} // namespace sensorscope::testing
