// The floor of a listing: one process that opens, reads and closes exactly the sysfs files
// that `sensorscope-cli list` needs on a generated machine, with plain system calls, and
// writes one line per sensor. sensorscope's time on the same tree is reported as a multiple of
// this one's (bench/compare.sh, in bench/namespace.sh's tree).
//
//   floor iio     IIO devices: each device's link, attribute names and driver name
//   floor hwmon   hwmon chips: each chip's link, attribute names, name, device and bus links,
//                 and the labels it has
//
// Both also look for the subsystems a listing must find empty (input, power_supply, hidraw, and
// the other of iio and hwmon).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    alignas(dirent64) char buffer[32768];
    for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
    ::close(fd);
    return names;
}

// One read: sysfs gives an attribute whole.
std::string attribute(const std::string& path)
{
    char buffer[4096];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string value(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string link(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// dir/target with "x/.." folded, as the kernel's relative links need.
std::string resolved(std::string dir, std::string_view target)
{
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..")
            dir.resize(dir.rfind('/'));
        else if (!part.empty() && part != ".")
            dir.append("/").append(part);
        target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    }
    return dir;
}

void iio(std::string& out)
{
    const std::string list = "/sys/bus/iio/devices";
    for (const std::string& name : entries(list)) {
        const std::string device = resolved(list, link(list + "/" + name));
        bool accel = false;
        for (const std::string& file : entries(device))
            accel = accel || file.starts_with("in_accel_");
        if (accel)
            out.append(attribute(device + "/name"))
                .append(" accel ")
                .append(device)
                .append("#accel\n");
    }
}

void hwmon(std::string& out)
{
    const std::string list = "/sys/class/hwmon";
    for (const std::string& name : entries(list)) {
        const std::string chip = resolved(list, link(list + "/" + name));
        const std::vector<std::string> files = entries(chip);
        const std::string prefix = attribute(chip + "/name");
        const std::string device = resolved(chip, link(chip + "/device"));
        const std::string bus = link(device + "/subsystem");
        for (const std::string& file : files) {
            if (!file.ends_with("_input"))
                continue;
            const std::string feature = file.substr(0, file.size() - 6);
            std::string label = feature;
            for (const std::string& other : files) {
                if (other == feature + "_label")
                    label = attribute(chip + "/" + other);
            }
            out.append(prefix).append(" ").append(bus.substr(bus.rfind('/') + 1)).append(" ");
            out.append(label).append(" ").append(device).append("/").append(feature).append("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "iio" && mode != "hwmon") {
        std::fputs("usage: floor iio|hwmon\n", stderr);
        return 2;
    }
    std::string out;
    for (const char* empty : { "/sys/bus/input/devices", "/sys/class/input",
             "/sys/bus/power_supply/devices", "/sys/class/power_supply", "/sys/bus/hidraw/devices",
             "/sys/class/hidraw", mode == "iio" ? "/sys/class/hwmon" : "/sys/bus/iio/devices" })
        entries(empty);
    if (mode == "iio")
        iio(out);
    else
        hwmon(out);
    return ::write(1, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1;
}
