// What libsensors alone does for a hwmon listing: its scan and configuration (sensors_init), then
// every chip's name and every feature's label, one line per feature; nothing of sensorscope. A
// listing that honours sensors.conf through libsensors costs at least this much, so the bench
// sets it beside the floor program and `sensorscope-cli list` on the same tree.
#include <sensors/sensors.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    if (sensors_init(nullptr) != 0) {
        std::fputs("libsensors_scan: sensors_init failed\n", stderr);
        return 1;
    }
    std::string out;
    int nr = 0;
    while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr)) {
        char name[256];
        if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0)
            continue;
        int f = 0;
        while (const sensors_feature* feature = sensors_get_features(chip, &f)) {
            char* label = sensors_get_label(chip, feature);
            out.append(name).append(" ").append(label ? label : feature->name).append("\n");
            std::free(label);
        }
    }
    sensors_cleanup();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
