#include "sysfs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace System::Sensors::Linux {

namespace {
    using Testing::TSysfsFault;
    using Testing::TSysfsFaultKind;

    struct FaultTable {
        std::mutex lock;
        struct Entry {
            TSysfsFault Fault;
            int Hits = 0;
        };
        std::map<std::string, Entry, std::less<>> faults;
        std::atomic<bool> any { false };
    };

    FaultTable& faultTable()
    {
        static FaultTable table;
        return table;
    }

    std::optional<TSysfsFault> faultOf(const std::string& path)
    {
        FaultTable& table = faultTable();
        if (!table.any.load(std::memory_order_relaxed))
            return std::nullopt;
        const std::lock_guard guard(table.lock);
        const auto it = table.faults.find(path);
        if (it == table.faults.end())
            return std::nullopt;
        ++it->second.Hits;
        return it->second.Fault;
    }

    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    TSysfsText readWhole(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return { errno, {} };
        const FdCloser closer { fd };
        std::string data;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return { errno, {} };
            }
            if (n == 0)
                break;
            data.append(chunk, static_cast<std::size_t>(n));
            if (data.size() > MaxAttributeSize)
                return { EFBIG, {} };
            // A file gives less than asked only at its end (sysfs gives an attribute in one
            // read), so a short read saves the read that would return 0.
            if (static_cast<std::size_t>(n) < sizeof chunk)
                break;
        }
        return { 0, std::move(data) };
    }

    bool isSpace(char c) noexcept
    {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    }

    TSysfsText applyFault(const TSysfsFault& fault, TSysfsText result)
    {
        switch (fault.Kind) {
        case TSysfsFaultKind::Errno:
            return { fault.Errno, {} };
        case TSysfsFaultKind::ShortRead:
            result.Value.resize(result.Value.size() / 2);
            return result;
        case TSysfsFaultKind::Huge:
            return { EFBIG, {} };
        case TSysfsFaultKind::NonUtf8:
            if (result.Ok()) {
                std::size_t end = result.Value.size();
                while (end > 0 && isSpace(result.Value[end - 1]))
                    --end;
                result.Value.insert(end, "\xff\xfe\xc3");
            }
            return result;
        }
        return result;
    }

    TSysfsText readFaulted(const std::string& path)
    {
        const std::optional<TSysfsFault> fault = faultOf(path);
        if (fault && fault->Kind == TSysfsFaultKind::Errno)
            return { fault->Errno, {} };
        TSysfsText result = readWhole(path);
        return fault ? applyFault(*fault, std::move(result)) : result;
    }

    bool isDigit(char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // The length of the valid UTF-8 sequence at the start of `s`, or 0.
    std::size_t utf8SequenceLength(std::string_view s) noexcept
    {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        const unsigned char lead = byte(0);
        if (lead < 0x80)
            return 1;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return 0;
        }
        if (s.size() < length)
            return 0;
        if (byte(1) < low || byte(1) > high)
            return 0;
        for (std::size_t i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return 0;
        }
        return length;
    }
} // namespace

TSysfsText ReadAttribute(const std::string& path)
{
    TSysfsText result = readFaulted(path);
    while (!result.Value.empty() && isSpace(result.Value.back()))
        result.Value.pop_back();
    return result;
}

TSysfsText ReadBinaryAttribute(const std::string& path)
{
    return readFaulted(path);
}

TSysfsList ReadDirectory(const std::string& path)
{
    if (const auto fault = faultOf(path); fault && fault->Kind == TSysfsFaultKind::Errno)
        return { fault->Errno, {} };
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return { errno, {} };
    const FdCloser closer { fd };
    // getdents64 on the descriptor: what readdir does, without the fstat and fcntl calls of
    // fdopendir on every device of a listing.
    alignas(dirent64) char buffer[32768];
    TSysfsList list;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return { errno, {} };
        if (n == 0)
            return list;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                list.Names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
}

TSysfsText ResolveLink(const std::string& path)
{
    if (const auto fault = faultOf(path); fault && fault->Kind == TSysfsFaultKind::Errno)
        return { fault->Errno, {} };
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0)
        return { errno, {} };
    if (static_cast<std::size_t>(n) >= target.size())
        return { ENAMETOOLONG, {} };
    target.resize(static_cast<std::size_t>(n));
    return { 0, std::move(target) };
}

std::string JoinLinkTarget(std::string_view directory, std::string_view target)
{
    // Rare forms (a relative directory, a target that is empty or ends in a slash, "." or "..")
    // keep their trailing-separator rules by going the long way.
    const std::string_view last = target.substr(target.rfind('/') + 1);
    if (directory.empty() || directory.front() != '/' || last.empty() || last == "."
        || last == "..")
        return (std::filesystem::path(directory) / target).lexically_normal().string();
    std::vector<std::string_view> parts;
    const auto take = [&parts](std::string_view path) {
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view part = path.substr(0, slash);
            path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back(); // at the root, ".." stays there
                continue;
            }
            parts.push_back(part);
        }
    };
    if (target.front() != '/')
        take(directory);
    take(target);
    std::string joined;
    for (const std::string_view part : parts)
        joined.append("/").append(part);
    return joined.empty() ? std::string("/") : joined;
}

TDeviceNode::TDeviceNode(const std::string& path)
{
    if (const auto fault = faultOf(path); fault && fault->Kind == TSysfsFaultKind::Errno) {
        error_ = fault->Errno;
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        error_ = errno;
}

TDeviceNode::~TDeviceNode()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string MakeValidUtf8(std::string_view bytes)
{
    // ASCII, most of any device's text, is valid as it is.
    if (std::all_of(bytes.begin(), bytes.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8SequenceLength(bytes);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string_view TrimSpace(std::string_view text) noexcept
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParseNumber(std::string_view text, double& value) noexcept
{
    text = TrimSpace(text);
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-'))
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars also reads "inf" and "nan", which no attribute means as a number.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

int NaturalCompare(std::string_view a, std::string_view b) noexcept
{
    // Sysfs names share long prefixes ("iio:device", "in_accel_"). The same bytes before the
    // first difference compare equal in either order, so the walk starts at the first difference,
    // or at the start of the number it falls in.
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t start = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin());
    while (start > 0 && isDigit(a[start - 1]))
        --start;
    std::size_t i = start;
    std::size_t j = start;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        const int c = a.compare(b);
        return (c > 0) - (c < 0);
    }
    return i == a.size() ? -1 : 1;
}

void Testing::InjectSysfsFault(std::string path, TSysfsFault fault)
{
    FaultTable& table = faultTable();
    const std::lock_guard guard(table.lock);
    table.faults.insert_or_assign(std::move(path), FaultTable::Entry { fault, 0 });
    table.any.store(true);
}

std::optional<Testing::TSysfsFault> Testing::SysfsFaultAt(const std::string& path)
{
    return faultOf(path);
}

int Testing::SysfsFaultHits(const std::string& path)
{
    FaultTable& table = faultTable();
    const std::lock_guard guard(table.lock);
    const auto it = table.faults.find(path);
    return it == table.faults.end() ? 0 : it->second.Hits;
}

void Testing::ClearSysfsFaults() noexcept
{
    FaultTable& table = faultTable();
    const std::lock_guard guard(table.lock);
    table.faults.clear();
    table.any.store(false);
}

} // namespace System::Sensors::Linux
