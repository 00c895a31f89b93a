#include "hwmon_raw.h"

#include "linux_sensor.h"
#include "sysfs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace System::Sensors::Linux {

bool IsHwmonInteger(std::string_view text) noexcept
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.front() == '-')
        text.remove_prefix(1);
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TReading ReadHwmonValue(const std::string& path, double divisor)
{
    const TSysfsText text = ReadAttribute(path);
    if (!text.Ok())
        return TReading::Failed(StatusOfErrno(text.Error), std::strerror(text.Error));
    const std::string name = path.substr(path.rfind('/') + 1);
    // strtod takes what libsensors' %lf takes: the value libsensors would have given.
    const char* begin = text.Value.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin)
        return TReading::Failed(TReadStatus::NoData, "no number in " + name);
    // An oversized number parses as infinity: no reading either.
    if (!std::isfinite(value))
        return TReading::Failed(TReadStatus::NoData, "not a finite number");
    if (!IsHwmonInteger(text.Value))
        return TReading::Failed(TReadStatus::Invalid, "not a decimal integer in " + name);
    return { TReadStatus::Ok, value / divisor };
}

namespace {
    bool wordChar(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == '*' || c == '.';
    }

    // The whole of a file, or none where it cannot be read; ENOENT in `missing`.
    std::optional<std::string> readFile(const std::string& path, bool& missing)
    {
        missing = false;
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            missing = errno == ENOENT;
            return std::nullopt;
        }
        std::ostringstream text;
        text << file.rdbuf();
        if (file.bad())
            return std::nullopt;
        return std::move(text).str();
    }
} // namespace

// The statements as libsensors' scanner splits them: one a line, a backslash before the end of
// a line joining the next, "#" starting a comment, names bare or in double quotes. Only chip
// and compute statements matter here.
void THwmonComputes::add(std::string_view text)
{
    std::vector<std::string> tokens;
    TBlock* block = nullptr;
    const auto statement = [&] {
        if (tokens.empty())
            return;
        if (tokens[0] == "chip") {
            blocks_.emplace_back();
            block = &blocks_.back();
            for (std::size_t t = 1; t < tokens.size(); ++t) {
                sensors_chip_name name {};
                if (sensors_parse_chip_name(tokens[t].c_str(), &name) != 0) {
                    everything_ = true;
                    continue;
                }
                TPattern pattern;
                if (name.prefix != SENSORS_CHIP_NAME_PREFIX_ANY)
                    pattern.Prefix = name.prefix;
                pattern.BusType = name.bus.type;
                pattern.Addr = name.addr;
                sensors_free_chip_name(&name);
                block->Chips.push_back(std::move(pattern));
            }
        } else if (tokens[0] == "compute" && block) {
            if (tokens.size() < 2)
                everything_ = true;
            else
                block->Features.push_back(tokens[1]);
        }
        tokens.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            statement();
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '\\') {
            std::size_t next = i + 1;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
                ++next;
            i = next < text.size() && text[next] == '\n' ? next + 1 : i + 1;
        } else if (c == '"') {
            std::string word;
            std::size_t at = i + 1;
            for (; at < text.size() && text[at] != '"' && text[at] != '\n'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                word += text[at];
            }
            if (at >= text.size() || text[at] != '"') {
                everything_ = true;
                return;
            }
            tokens.push_back(std::move(word));
            i = at + 1;
        } else if (wordChar(c)) {
            std::size_t at = i;
            while (at < text.size() && wordChar(text[at]))
                ++at;
            tokens.emplace_back(text.substr(i, at - i));
            i = at;
        } else {
            ++i;
        }
    }
    statement();
}

THwmonComputes THwmonComputes::Parse(std::string_view text)
{
    THwmonComputes computes;
    computes.add(text);
    return computes;
}

THwmonComputes THwmonComputes::Read(const std::string& configFile)
{
    THwmonComputes computes;
    bool missing = false;
    if (!configFile.empty()) {
        if (const auto text = readFile(configFile, missing))
            computes.add(*text);
        else if (!missing)
            computes.everything_ = true;
        return computes;
    }
    // libsensors' default files: the first of these that exists, then every file of the
    // directory (libsensors takes those ending in ".conf"; every one is taken here).
    for (const char* path : { "/etc/sensors3.conf", "/etc/sensors.conf" }) {
        if (const auto text = readFile(path, missing)) {
            computes.add(*text);
            break;
        }
        if (!missing) {
            computes.everything_ = true;
            break;
        }
    }
    const std::string directory = "/etc/sensors.d";
    TSysfsList entries = ReadDirectory(directory);
    if (!entries.Ok()) {
        if (entries.Error != ENOENT)
            computes.everything_ = true;
        return computes;
    }
    std::sort(entries.Names.begin(), entries.Names.end());
    for (const std::string& entry : entries.Names) {
        if (entry.starts_with('.'))
            continue;
        if (const auto text = readFile(directory + "/" + entry, missing))
            computes.add(*text);
        else
            computes.everything_ = true;
    }
    return computes;
}

bool THwmonComputes::Computes(const sensors_chip_name& chip, std::string_view feature) const
{
    if (everything_)
        return true;
    const std::string_view prefix = chip.prefix ? chip.prefix : "";
    for (const TBlock& block : blocks_) {
        if (std::find(block.Features.begin(), block.Features.end(), feature)
            == block.Features.end())
            continue;
        for (const TPattern& pattern : block.Chips) {
            if ((!pattern.Prefix || *pattern.Prefix == prefix)
                && (pattern.BusType == SENSORS_BUS_TYPE_ANY || pattern.BusType == chip.bus.type)
                && (pattern.Addr == SENSORS_CHIP_NAME_ADDR_ANY || pattern.Addr == chip.addr))
                return true;
        }
    }
    return false;
}

} // namespace System::Sensors::Linux
