// Preloaded by bench/namespace.sh: statfs("/sys") reports sysfs for the tmpfs mounted there.
//
// libsensors lists no chip unless /sys is a sysfs (f_type SYSFS_MAGIC), and the generated tree
// is a tmpfs. This answers that one question, once per process, for `sensors` and sensorscope
// alike; every other call, and every read of the tree, goes to the kernel untouched.
#include <dlfcn.h>
#include <sys/vfs.h>

#include <cstring>

namespace {
constexpr long SysfsMagic = 0x62656572;
using TStatfs = int (*)(const char*, struct statfs*);
} // namespace

extern "C" int statfs(const char* path, struct statfs* buf)
{
    static const auto real = reinterpret_cast<TStatfs>(dlsym(RTLD_NEXT, "statfs"));
    const int result = real(path, buf);
    if (result == 0 && (std::strcmp(path, "/sys") == 0 || std::strcmp(path, "/sys/") == 0))
        buf->f_type = SysfsMagic;
    return result;
}
