/* Preloaded by bench/namespace.sh: statfs("/sys") reports sysfs for the tmpfs mounted there.
 *
 * libsensors lists no chip unless /sys is a sysfs (f_type SYSFS_MAGIC), and the generated tree
 * is a tmpfs. This answers that one question, once per process, for `sensors` and sensorscope
 * alike; every other call, and every read of the tree, goes to the kernel untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/vfs.h>

#define SYSFS_MAGIC_NUMBER 0x62656572

int statfs(const char* path, struct statfs* buf)
{
    static int (*real)(const char*, struct statfs*);
    if (!real)
        real = (int (*)(const char*, struct statfs*))dlsym(RTLD_NEXT, "statfs");
    const int result = real(path, buf);
    if (result == 0 && path && (strcmp(path, "/sys") == 0 || strcmp(path, "/sys/") == 0))
        buf->f_type = SYSFS_MAGIC_NUMBER;
    return result;
}
