/*
 * Finds the class directory in sysfs for hwmon sensors of the framework, takes one reading from
 * each, and turns a Python name argument into strings. hwmonFeatures holds the lock throughout: it
 * collects the hwmon sensors, brings the process-wide directory table up to date, cuts directory
 * and chip out of each sensor's id, and looks up the path. Refresh has to run before Find, since
 * the table starts empty. A sensor whose id or path does not resolve is left out without an error.
 */
#include "module_compat.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

namespace sensorscope::python {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

namespace {

    constexpr std::string_view HwmonClass = "/sys/class/hwmon";

    // "/sys/class/hwmon/hwmonN" by (the directory a chip's sensors are named by, chip name): each
    // directory from where the class link leads up to /sys/devices, so that the framework's name
    // of a chip (by the device it belongs to) finds its class device.
    class THwmonClasses {
    public:
        // The pointer leads into the table, so it holds only until a Refresh rebuilds it.
        [[nodiscard]] const std::string* Find(
            const std::string& directory, const std::string& chip) const
        {
            const auto found = byDirectory_.find(directory + '\n' + chip);
            return found == byDirectory_.end() ? nullptr : &found->second;
        }

        // Looked up again only when the hwmon sensors listed are others than last time.
        void Refresh(std::uint64_t generation, const std::vector<std::string>& ids)
        {
            // The generation is compared too, so a manager switched off and on again gets a new
            // scan even when the ids are the same.
            if (generation == generation_ && ids == ids_)
                return;
            generation_ = generation;
            ids_ = ids;
            byDirectory_.clear();
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(
                ::opendir(std::string(HwmonClass).c_str()), &::closedir);
            if (!dir)
                return;
            std::vector<std::string> entries;
            while (const dirent* entry = ::readdir(dir.get())) {
                if (std::string_view(entry->d_name).starts_with("hwmon"))
                    entries.emplace_back(entry->d_name);
            }
            for (const std::string& entry : entries) {
                const std::string path = std::string(HwmonClass) + "/" + entry;
                std::string name = readName(path + "/name");
                if (name.empty())
                    continue;
                byDirectory_.try_emplace(path + '\n' + name, path);
                // For a link to /sys/devices/platform/coretemp.0/hwmon/hwmon3 the keys are that
                // path, its hwmon parent, coretemp.0 and /sys/devices/platform; /sys/devices is 12
                // characters long and ends the walk.
                for (std::string directory = resolved(path); directory.size() > 12;
                     directory.resize(directory.rfind('/'))) {
                    // try_emplace keeps the first chip stored under a key: a later one of the same
                    // name below a shared parent does not replace it.
                    byDirectory_.try_emplace(directory + '\n' + name, path);
                    if (directory.rfind('/') == std::string::npos)
                        break;
                }
            }
        }

    private:
        static std::string readName(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            std::string text(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // "coretemp\n" gives first 0 and last 7, so 8 characters are kept. A missing or blank
            // file gives an empty name, and Refresh skips the chip.
            const auto first = text.find_first_not_of(" \t\n\r\f\v");
            if (first == std::string::npos)
                return {};
            return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
        }

        // Where the class link leads, from /sys/class/hwmon, which holds no other link on the way.
        static std::string resolved(const std::string& link)
        {
            char target[4096];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0)
                return link;
            std::string_view rest(target, static_cast<std::size_t>(length));
            // A relative target is followed by text alone: "../../devices/x" goes from
            // /sys/class/hwmon to /sys/class, to /sys, then to /sys/devices/x.
            std::string path = rest.starts_with('/') ? std::string() : std::string(HwmonClass);
            while (!rest.empty()) {
                const std::size_t slash = rest.find('/');
                const std::string_view part = rest.substr(0, slash);
                rest
                    = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
                if (part.empty() || part == ".")
                    continue;
                if (part == "..")
                    path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
                else
                    path.append("/").append(part);
            }
            return path;
        }

        std::uint64_t generation_ = 0;
        std::vector<std::string> ids_;
        std::unordered_map<std::string, std::string> byDirectory_;
    };

    THwmonClasses& hwmonClasses()
    {
        // Never deleted, so no destructor runs at process exit. The table has no lock of its own;
        // hwmonFeatures uses it under the framework's.
        static auto* instance = new THwmonClasses;
        return *instance;
    }

} // namespace

std::vector<TCompatFeature> hwmonFeatures(std::string_view kind, std::string_view reading)
{
    std::vector<TCompatFeature> features;
    const TLocked locked;
    TFramework& f = framework();
    // Exit switches the manager off but leaves the pointer set, so the count has to be tested as
    // well.
    if (f.Manager == nullptr || f.Entered == 0)
        throw EModule(TErrorKind::Closed, "the sensor manager is off: enter a Manager first");
    const TSensorArray sensors = f.Manager->GetSensors();
    TSensorArray hwmon;
    std::vector<std::string> ids;
    for (const auto& sensor : sensors) {
        if (f.Manager->SourceOf(*sensor) == "hwmon") {
            hwmon.push_back(sensor);
            ids.push_back(sensor->UniqueId());
        }
    }
    THwmonClasses& classes = hwmonClasses();
    classes.Refresh(f.Generation, ids);
    for (const auto& sensor : hwmon) {
        const TSensorIdentity& id = sensor->Identity();
        const std::string_view channel = id.Channel;
        // Only the kind followed by digits passes: for "temp", "temp1" does, "temp" and "temp1_x"
        // do not. The size test is needed because the digit search finds nothing wrong with an
        // empty rest.
        if (!channel.starts_with(kind) || channel.size() == kind.size()
            || channel.find_first_not_of("0123456789", kind.size()) != std::string_view::npos)
            continue;
        // From "/sys/devices/platform/coretemp.0/coretemp:0#temp1" the part before '#' is kept;
        // the last slash and last colon then give the directory "/sys/devices/platform/coretemp.0"
        // and the chip "coretemp".
        const std::string_view uid = std::string_view(id.UniqueId).substr(0, id.UniqueId.find('#'));
        const std::size_t slash = uid.rfind('/');
        const std::size_t colon = uid.rfind(':');
        // A last colon before the last slash belongs to a directory name, such as a PCI address,
        // and does not end a chip name.
        if (slash == std::string_view::npos || colon == std::string_view::npos || colon < slash)
            continue;
        const std::string chip(uid.substr(slash + 1, colon - slash - 1));
        const std::string* path = classes.Find(std::string(uid.substr(0, slash)), chip);
        if (path == nullptr)
            continue;
        for (cli::TReadingLine& line : cli::ReadingLines(*sensor)) {
            if (line.Name != reading)
                continue;
            cli::Reread(*sensor, line);
            // psutil's label is the driver's, or "" where it has none: where the framework's
            // label is the channel's own name.
            std::string label = id.Label == channel ? std::string() : id.Label;
            features.push_back(
                { *path + "/" + std::string(channel), chip, std::move(label), std::move(line) });
            break;
        }
    }
    // Paths compare as text, so hwmon10 comes before hwmon2.
    std::sort(features.begin(), features.end(),
        [](const TCompatFeature& a, const TCompatFeature& b) { return a.Path < b.Path; });
    return features;
}

std::vector<std::string> namesOf(const py::object& name)
{
    std::vector<std::string> names;
    if (name.is_none())
        return names;
    // Tested before the loop below because a str is itself iterable and would come apart into
    // single characters.
    if (py::isinstance<py::str>(name)) {
        names.push_back(name.cast<std::string>());
        return names;
    }
    if (py::isinstance<py::bytes>(name))
        throw EModule(TErrorKind::Usage, "a sensor's name is a str, not bytes");
    try {
        for (const py::handle item : name) {
            if (!py::isinstance<py::str>(item))
                throw EModule(TErrorKind::Usage, "each name is a str");
            names.push_back(item.cast<std::string>());
        }
    } catch (const py::error_already_set&) {
        // Reached when the object cannot be iterated, and also when its iterator raises part of
        // the way through.
        throw EModule(TErrorKind::Usage, "name is a str, an iterable of str, or None");
    }
    return names;
}

} // namespace sensorscope::python
