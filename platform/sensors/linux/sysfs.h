// Reading sysfs: attributes, directories and links, read-only and bounded, for every Linux
// source. Nothing here writes, and every file is opened with O_CLOEXEC.
//
// Errors are errno values. A device that vanished shows as ENOENT or ENODEV; an attribute larger
// than MaxAttributeSize gives EFBIG and is not read further. Tests replace the outcome of any
// path through Testing::InjectSysfsFault, which acts below these functions, so that failures
// a root process never sees (EACCES) can be shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux {

inline constexpr std::size_t MaxAttributeSize = std::size_t { 64 } * 1024;

struct TSysfsText {
    int Error = 0; // 0 on success
    std::string Value;
    [[nodiscard]] bool Ok() const noexcept { return Error == 0; }
};

struct TSysfsList {
    int Error = 0;
    std::vector<std::string> Names; // without "." and "..", in no particular order
    [[nodiscard]] bool Ok() const noexcept { return Error == 0; }
};

// A text attribute without its trailing whitespace (the newline the kernel ends it with).
TSysfsText ReadAttribute(const std::string& path);
// An attribute's bytes as they are (report_descriptor and other binary attributes).
TSysfsText ReadBinaryAttribute(const std::string& path);
// The entries of a directory.
TSysfsList ReadDirectory(const std::string& path);
// The target of a symbolic link, as stored.
TSysfsText ResolveLink(const std::string& path);
// Where a link in `directory` with the stored `target` leads: the two joined and folded
// lexically ("x/.." and "." dropped), as std::filesystem's lexically_normal() gives it.
std::string JoinLinkTarget(std::string_view directory, std::string_view target);

// A read-only, non-blocking, close-on-exec descriptor of a device node; closed on destruction.
class TDeviceNode {
public:
    explicit TDeviceNode(const std::string& path);
    ~TDeviceNode();
    TDeviceNode(const TDeviceNode&) = delete;
    TDeviceNode& operator=(const TDeviceNode&) = delete;
    [[nodiscard]] int Fd() const noexcept { return fd_; }
    [[nodiscard]] int Error() const noexcept { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// `bytes` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string MakeValidUtf8(std::string_view bytes);

// `text` without the whitespace around it (space, tab, newline, carriage return, vertical tab,
// form feed).
std::string_view TrimSpace(std::string_view text) noexcept;

// The number that is the whole of `text` (surrounding whitespace allowed), or false.
bool ParseNumber(std::string_view text, double& value) noexcept;

// Orders names as people do: runs of digits compare by their value, so "iio:device2" comes
// before "iio:device10". Returns <0, 0 or >0.
int NaturalCompare(std::string_view a, std::string_view b) noexcept;
// NaturalCompare as a less-than, for std::sort and as the order of a std::map or std::set.
struct TNaturalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        return NaturalCompare(a, b) < 0;
    }
};
inline constexpr TNaturalLess NaturalLess {};

namespace Testing {
    enum class TSysfsFaultKind : unsigned char {
        Errno, // the call fails with TSysfsFault::Errno
        ShortRead, // the read ends after half of the bytes
        Huge, // the attribute is larger than MaxAttributeSize
        NonUtf8, // invalid UTF-8 bytes follow the value
    };
    struct TSysfsFault {
        TSysfsFaultKind Kind = TSysfsFaultKind::Errno;
        int Errno = 0;
    };
    // From now on, every access to exactly `path` through this layer meets `fault`.
    void InjectSysfsFault(std::string path, TSysfsFault fault);
    // The fault injected at `path`, counted as an access: for a seam below a library that reads
    // sysfs itself (libsensors), so that its reads meet the faults this layer's reads meet.
    std::optional<TSysfsFault> SysfsFaultAt(const std::string& path);
    // How often `path` was accessed since its fault was injected.
    int SysfsFaultHits(const std::string& path);
    void ClearSysfsFaults() noexcept;
} // namespace Testing

} // namespace System::Sensors::Linux
