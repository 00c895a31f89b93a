// Soak: Activate and Deactivate of the Linux manager, over and over, on an in-process testbed,
// with a device added, changed and removed between them; every sensor is listed and read on
// each cycle. Prints the resident set size after the warm-up and at the end, and fails when it
// grew by more than 1 MiB. Under AddressSanitizer its leak check at exit covers the same run.
// Runs under umockdev's preload library (tests/udev/run_in_testbed.sh).
//
//   soak [CYCLES (10000)] [WARM-UP CYCLES (1000)]
#include "listing/commands.h"
#include "platform/sensors/backend.h"

#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace System::Sensors;

struct TTestbedUnref {
    void operator()(UMockdevTestbed* bed) const noexcept { g_object_unref(bed); }
};
using TTestbed = std::unique_ptr<UMockdevTestbed, TTestbedUnref>;

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A machine of each udev-based kind: an accelerometer, a lid switch, a battery, a scanner.
void addMachine(UMockdevTestbed* bed)
{
    umockdev_testbed_add_device(bed, "iio", "iio:device0", nullptr, "name", "accel_3d\n",
        "in_accel_x_raw", "12\n", "in_accel_y_raw", "-3\n", "in_accel_z_raw", "1020\n",
        "in_accel_scale", "0.009582\n", nullptr, "DEVTYPE", "iio_device", nullptr);
    umockdev_testbed_add_device(bed, "input", "input3", nullptr, "name", "Lid Switch\n",
        "capabilities/sw", "1\n", nullptr, "ID_INPUT", "1", "ID_INPUT_SWITCH", "1", nullptr);
    umockdev_testbed_add_device(bed, "power_supply", "BAT0", nullptr, "type", "Battery\n",
        "voltage_now", "11800000\n", "current_now", "1500000\n", nullptr, nullptr);
    gchar* hid = umockdev_testbed_add_device(
        bed, "hid", "0003:0C2E:0B61.0001", nullptr, nullptr, "HID_NAME", "Scanner", nullptr);
    guint8 descriptor[] = { 0x05, 0x8c, 0x09, 0x02, 0xa1, 0x01, 0xc0 };
    umockdev_testbed_set_attribute_binary(
        bed, hid, "report_descriptor", descriptor, sizeof descriptor);
    g_free(umockdev_testbed_add_device(bed, "hidraw", "hidraw0", hid, nullptr, nullptr));
    g_free(hid);
}

std::size_t readEverything(const TSensorArray& sensors)
{
    std::size_t ok = 0;
    for (const auto& sensor : sensors) {
        for (const TSensorProperty& p : sensor->AvailableProperties())
            ok += sensor->Read(p.Ordinal).Status == TReadStatus::Ok ? 1U : 0U;
    }
    return ok;
}

// The listing once it has `expected` sensors, or after about 20 ms: events come through a
// socket.
TSensorArray listing(TSensorManager& manager, std::size_t expected, int& missed)
{
    TSensorArray sensors = manager.GetSensors();
    for (int i = 0; i < 20 && sensors.size() != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sensors = manager.GetSensors();
    }
    missed += sensors.size() != expected ? 1 : 0;
    return sensors;
}

struct TSoak {
    UMockdevTestbed* Bed;
    TSensorManager& Manager;
    std::size_t Base = 0;
    int Missed = 0; // events not seen within the wait
    std::size_t Reads = 0;

    void Cycle(int n)
    {
        Manager.Activate();
        Reads += readEverything(listing(Manager, Base, Missed));
        const std::string name = "iio:device" + std::to_string(1 + n % 7);
        gchar* path = umockdev_testbed_add_device(Bed, "iio", name.c_str(), nullptr, "name",
            "therm\n", "in_temp_input", "21000\n", nullptr, "DEVTYPE", "iio_device", nullptr);
        umockdev_testbed_uevent(Bed, path, "add");
        Reads += readEverything(listing(Manager, Base + 1, Missed));
        umockdev_testbed_set_attribute(Bed, path, "in_pressure_input", "101.3\n");
        umockdev_testbed_uevent(Bed, path, "change");
        Reads += readEverything(listing(Manager, Base + 2, Missed));
        umockdev_testbed_uevent(Bed, path, "remove");
        umockdev_testbed_remove_device(Bed, path);
        Reads += readEverything(listing(Manager, Base, Missed));
        g_free(path);
        sensorscope::TStringLines lines;
        sensorscope::ListSensorCategories(lines);
        Manager.Deactivate();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int warmUp = argc > 2 ? std::atoi(argv[2]) : 1000;
    const TTestbed bed(umockdev_testbed_new());
    addMachine(bed.get());
    Testing::SetManagerFactory([] { return CreatePlatformSensorManager(); });
    TSensorManager& manager = TSensorManager::Current();
    manager.Activate();
    TSoak soak { bed.get(), manager, manager.GetSensors().size() };
    manager.Deactivate();

    const auto start = std::chrono::steady_clock::now();
    long warm = 0;
    for (int n = 0; n < cycles; ++n) {
        if (n == warmUp)
            warm = residentKiB();
        soak.Cycle(n);
    }
    const long end = residentKiB();
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long growth = end - warm;
    std::printf("soak: %d cycles in %.1f s, %zu sensors listed each cycle besides the hotplugged "
                "one, %zu readings Ok, %d listings without the event awaited\n",
        cycles, seconds, soak.Base, soak.Reads, soak.Missed);
    std::printf("soak: RSS %ld KiB after %d warm-up cycles, %ld KiB at the end: %+ld KiB\n", warm,
        warmUp, end, growth);
    Testing::SetManagerFactory({});
    std::fflush(stdout); // before the leak check at exit, which ends the process where it finds one
#ifdef __SANITIZE_ADDRESS__
    return 0; // AddressSanitizer's quarantine holds freed memory: the figure means nothing here
#else
    return growth <= 1024 ? 0 : 1;
#endif
}
