/*
 * Puts the whole text into a temporary file beside the target and renames it over the target, so
 * that the old content stays until the new one is complete. There is one ReplaceFile for Windows,
 * built on streams, and one for POSIX, built on descriptors. Both look at the target first, then
 * create, write and rename, and turn a failure at any step into an EFailure naming the path. Only
 * the POSIX one carries over owner and mode and syncs the file and its directory.
 */
#include "output_file.h"

#include "errors.h"
#include "text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sensorscope::cli {

namespace {
    // Beside the file, so that the rename stays on one file system; not *.prom, so that
    // node_exporter's textfile collector never reads it half-written.
    std::string temporaryBeside(const std::string& path)
    {
        return path + ".tmp" + std::to_string(std::random_device {}());
    }
} // namespace

#ifdef _WIN32
void ReplaceFile(const std::string& path, std::string_view text)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Looks at the link itself, not at what it points to, so a symbolic link is refused below.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw EFailure(Concat({ "cannot write ", path, ": it is no regular file" }));
    const std::string temporary = temporaryBeside(path);
    const auto fail = [&](std::string_view what) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return EFailure(Concat({ "cannot write ", path, ": ", what }));
    };
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            throw fail("cannot create a file beside it");
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes out what the stream still buffers, so that a full disk shows in its state before
        // the rename.
        file.flush();
        if (!file)
            throw fail("the file system did not take all of it");
    }
    fs::rename(temporary, path, error);
    if (error)
        throw fail(error.message());
}
#else
namespace {
    // Owns one descriptor and closes it on every way out, exceptions included; -1 means it holds
    // none.
    class TFd {
    public:
        explicit TFd(int fd)
            : fd_(fd)
        { }
        ~TFd()
        {
            if (fd_ >= 0)
                close(fd_);
        }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;
        [[nodiscard]] int Get() const noexcept { return fd_; }
        int Release() noexcept { return std::exchange(fd_, -1); }

    private:
        int fd_;
    };

    bool writeAll(int fd, std::string_view text)
    {
        // A write may take only part: if 4096 of 10000 bytes went out, the next round offers the
        // other 5904. Empty text writes nothing and succeeds.
        while (!text.empty()) {
            const ssize_t written = write(fd, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
} // namespace

void ReplaceFile(const std::string& path, std::string_view text)
{
    const auto failure = [&path](std::string_view what) {
        return EFailure(Concat({ "cannot write ", path, ": ", what }));
    };
    struct stat existing { };
    const bool exists = lstat(path.c_str(), &existing) == 0;
    // ENOENT alone means a new file; after any other error the target's kind is unknown.
    if (!exists && errno != ENOENT)
        throw failure(std::strerror(errno));
    if (exists && !S_ISREG(existing.st_mode))
        throw failure("it is no regular file");

    // An old mode of 0640 opens as 0600: group and others get their bits only after the owner is
    // set.
    const std::string temporary = temporaryBeside(path);
    // A new file gets the usual mode under the umask; an existing one keeps its own, which
    // the temporary file has from the start, never a wider one.
    TFd file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        exists ? existing.st_mode & 0600U : 0666U));
    if (file.Get() < 0)
        throw failure(Concat({ "cannot create a file beside it: ", std::strerror(errno) }));
    const auto fail = [&](std::string_view what) {
        // Built before unlink, which may overwrite errno.
        const std::string why = Concat({ what, ": ", std::strerror(errno) });
        unlink(temporary.c_str());
        return failure(why);
    };
    if (exists) {
        if (geteuid() == 0 && fchown(file.Get(), existing.st_uid, existing.st_gid) != 0)
            throw fail("cannot give the file its owner");
        // The permission bits only: a set-user-ID, set-group-ID or sticky bit given to the
        // old program or directory-like file is not handed on to what replaces it.
        if (fchmod(file.Get(), existing.st_mode & 0777U) != 0)
            throw fail("cannot give the file its mode");
    }
    if (!writeAll(file.Get(), text))
        throw fail("the file system did not take all of it");
    // Release leaves -1 behind, so the destructor does not close the descriptor twice; if fsync
    // fails, the destructor closes it.
    if (fsync(file.Get()) != 0 || close(file.Release()) != 0)
        throw fail("the file system did not keep it");
    if (rename(temporary.c_str(), path.c_str()) != 0)
        throw fail("cannot rename the new file over it");
    std::filesystem::path directory = std::filesystem::path(path).parent_path();
    // A bare name such as "metrics.prom" has no parent path.
    if (directory.empty())
        directory = ".";
    const TFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Uses failure, not fail: the rename is done, so no temporary file is left to remove and the
    // new content is already in place.
    if (dir.Get() < 0 || fsync(dir.Get()) != 0)
        throw failure(
            Concat({ "written, but its directory was not synced: ", std::strerror(errno) }));
}
#endif

} // namespace sensorscope::cli
