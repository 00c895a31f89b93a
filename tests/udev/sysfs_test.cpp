// The sysfs reader on a real directory: bounded reads, links, listings, and the faults that tests
// inject below it.
#include "platform/sensors/linux/sysfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>

using namespace System::Sensors::Linux;
using Fault = Testing::TSysfsFault;
using K = Testing::TSysfsFaultKind;
namespace fs = std::filesystem;

namespace {

// Builds one directory of small files per test. The process id in its name keeps two runs at the
// same time apart, but tests of one process reuse the same path, so each must leave nothing
// behind.
class SysfsReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("sysfs_test." + std::to_string(::getpid()));
        fs::create_directories(root / "dir");
        write("value", "1234\n");
        write("label", "Lid Switch  \n\n");
        // The explicit length keeps the final NUL; from the bare literal the string would end
        // after three bytes.
        write("binary", std::string("\x05\x8c\x0a\x00", 4));
        // These two files sit on either side of the size limit: exactly at it, and one byte over.
        write("limit", std::string(MaxAttributeSize, 'x'));
        write("oversized", std::string(MaxAttributeSize + 1, 'x'));
        // The target is relative and is not created here, so the link can only be read as text,
        // not followed.
        fs::create_symlink("../devices/hid0", root / "device");
    }
    void TearDown() override
    {
        // Faults are kept by path outside the fixture and would otherwise reach the next test,
        // which uses the same paths.
        Testing::ClearSysfsFaults();
        fs::remove_all(root);
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (root / name).string(); }

    fs::path root;
};

TEST_F(SysfsReader, ReadsTextWithoutTrailingWhitespace)
{
    EXPECT_EQ(ReadAttribute(path("value")).Value, "1234");
    EXPECT_EQ(ReadAttribute(path("label")).Value, "Lid Switch");
    // The newline byte and the final NUL must survive: binary reads trim nothing, unlike the text
    // reads above.
    EXPECT_EQ(ReadBinaryAttribute(path("binary")).Value, std::string("\x05\x8c\x0a\x00", 4));
}

TEST_F(SysfsReader, BoundsTheSizeOfWhatItReads)
{
    EXPECT_EQ(ReadAttribute(path("limit")).Value.size(), MaxAttributeSize);
    const TSysfsText oversized = ReadAttribute(path("oversized"));
    // One byte too many gives an error and no text, not a truncated value that could pass for a
    // whole one.
    EXPECT_EQ(oversized.Error, EFBIG);
    EXPECT_TRUE(oversized.Value.empty());
}

TEST_F(SysfsReader, ListsDirectoriesAndResolvesLinks)
{
    TSysfsList list = ReadDirectory(root.string());
    ASSERT_TRUE(list.Ok());
    // Directory entries come in no fixed order, so they are sorted before comparing.
    std::sort(list.Names.begin(), list.Names.end());
    EXPECT_EQ(list.Names,
        (std::vector<std::string> {
            "binary", "device", "dir", "label", "limit", "oversized", "value" }));
    EXPECT_EQ(ResolveLink(path("device")).Value, "../devices/hid0");
    // A regular file is no link, which is reported differently from a path that does not exist.
    EXPECT_EQ(ResolveLink(path("value")).Error, EINVAL);
}

TEST_F(SysfsReader, MissingThingsAreENOENT)
{
    EXPECT_EQ(ReadAttribute(path("nothing")).Error, ENOENT);
    EXPECT_EQ(ReadDirectory(path("nothing")).Error, ENOENT);
    EXPECT_EQ(ResolveLink(path("nothing")).Error, ENOENT);
    EXPECT_EQ(TDeviceNode(path("nothing")).Error(), ENOENT);
    EXPECT_EQ(ReadDirectory(path("value")).Error, ENOTDIR);
}

TEST_F(SysfsReader, OpensDeviceNodesReadOnlyAndCloseOnExec)
{
    const TDeviceNode node(path("value"));
    ASSERT_GE(node.Fd(), 0);
    // F_GETFL returns other status flags too; the mask leaves only the access mode.
    EXPECT_EQ(::fcntl(node.Fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(node.Fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// One injected fault and the result expected from reading "1234\n". Error 0 means the read still
// succeeds with Value.
struct FaultCase {
    const char* Name;
    Fault Injected;
    int Error;
    std::string Value;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SysfsFault : public SysfsReader, public ::testing::WithParamInterface<FaultCase> { };

TEST_P(SysfsFault, ChangesTheOutcomeOfThatPathOnly)
{
    const FaultCase& c = GetParam();
    Testing::InjectSysfsFault(path("value"), c.Injected);
    const TSysfsText text = ReadAttribute(path("value"));
    EXPECT_EQ(text.Error, c.Error);
    EXPECT_EQ(text.Value, c.Value);
    // An untouched file is the control: it must read normally and leave the hit count of "value"
    // at 1.
    EXPECT_EQ(ReadAttribute(path("label")).Value, "Lid Switch");
    EXPECT_EQ(Testing::SysfsFaultHits(path("value")), 1);
}

// A short read counts as success with the bytes that came, "12". A huge file gives the same EFBIG
// as a real one over the limit, and bytes that are not UTF-8 are passed on unchanged.
INSTANTIATE_TEST_SUITE_P(Kinds, SysfsFault,
    ::testing::Values(FaultCase { "EACCES", { K::Errno, EACCES }, EACCES, "" },
        FaultCase { "EIO", { K::Errno, EIO }, EIO, "" },
        FaultCase { "ENODATA", { K::Errno, ENODATA }, ENODATA, "" },
        FaultCase { "EBUSY", { K::Errno, EBUSY }, EBUSY, "" },
        FaultCase { "EINVAL", { K::Errno, EINVAL }, EINVAL, "" },
        FaultCase { "ENODEV", { K::Errno, ENODEV }, ENODEV, "" },
        FaultCase { "ELOOP", { K::Errno, ELOOP }, ELOOP, "" },
        FaultCase { "short read", { K::ShortRead, 0 }, 0, "12" },
        FaultCase { "huge", { K::Huge, 0 }, EFBIG, "" },
        FaultCase { "not UTF-8", { K::NonUtf8, 0 }, 0, "1234\xff\xfe\xc3" }));

TEST_F(SysfsReader, FaultsReachDirectoriesLinksAndNodes)
{
    Testing::InjectSysfsFault(root.string(), { K::Errno, EACCES });
    Testing::InjectSysfsFault(path("device"), { K::Errno, ELOOP });
    Testing::InjectSysfsFault(path("binary"), { K::Errno, EACCES });
    EXPECT_EQ(ReadDirectory(root.string()).Error, EACCES);
    EXPECT_EQ(ResolveLink(path("device")).Error, ELOOP);
    EXPECT_EQ(TDeviceNode(path("binary")).Error(), EACCES);
    Testing::ClearSysfsFaults();
    // The same directory lists again once the faults are gone, so the EACCES above came from the
    // injection.
    EXPECT_TRUE(ReadDirectory(root.string()).Ok());
}

} // namespace
