// The server's listening sockets: what --listen opens, and that a failure leaves none open.
#include "errors.h"
#include "serve_listen.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

using namespace sensorscope::cli;

namespace {

std::size_t openDescriptors()
{
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// "BUSY" in an address list stands for an address that a socket of the test listens on.
struct TListenFailure {
    const char* Name;
    std::vector<std::string> Addresses;
    bool Usage; // EUsage, before any socket is opened; else EFailure
};

void PrintTo(const TListenFailure& c, std::ostream* out)
{
    *out << c.Name;
}

class ListenFailure : public ::testing::TestWithParam<TListenFailure> { };

TEST_P(ListenFailure, ClosesEverySocketItOpened)
{
    std::vector<TListenSocket> busy = ListenOn(std::vector<std::string> { "127.0.0.1:0" });
    std::vector<std::string> addresses = GetParam().Addresses;
    for (std::string& address : addresses) {
        if (address == "BUSY")
            address = busy.front().Bound();
    }
    const std::size_t before = openDescriptors();
    if (GetParam().Usage)
        EXPECT_THROW(ListenOn(addresses), EUsage);
    else
        EXPECT_THROW(ListenOn(addresses), EFailure);
    EXPECT_EQ(openDescriptors(), before) << "a socket of the failed listing is still open";
}

INSTANTIATE_TEST_SUITE_P(Cases, ListenFailure,
    ::testing::Values(TListenFailure { "second_busy", { "127.0.0.1:0", "BUSY" }, false },
        TListenFailure { "third_busy", { "127.0.0.1:0", "[::1]:0", "BUSY" }, false },
        TListenFailure { "no_such_address", { "127.0.0.1:0", "192.0.2.1:0" }, false },
        TListenFailure { "bad_port_last", { "127.0.0.1:0", "127.0.0.1:65536" }, true },
        TListenFailure { "no_address_last", { "127.0.0.1:0", "no-such-host.invalid:80" }, true }),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(Listen, GivesEachAddressWithItsPortAndClosesWithTheSockets)
{
    const std::size_t before = openDescriptors();
    {
        const std::vector<TListenSocket> sockets
            = ListenOn(std::vector<std::string> { "127.0.0.1:0", "[::1]:0" });
        ASSERT_EQ(sockets.size(), 2U);
        EXPECT_EQ(openDescriptors(), before + 2);
        EXPECT_TRUE(sockets[0].Bound().starts_with("127.0.0.1:"));
        EXPECT_NE(sockets[0].Bound(), "127.0.0.1:0") << "the port the kernel gave";
        EXPECT_FALSE(sockets[0].Ipv6());
        EXPECT_TRUE(sockets[1].Bound().starts_with("[::1]:"));
        EXPECT_TRUE(sockets[1].Ipv6());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(Listen, TakesNamesAndEveryAddressAsGoDoes)
{
    const std::vector<TListenSocket> sockets
        = ListenOn(std::vector<std::string> { "localhost:0", ":0" });
    ASSERT_EQ(sockets.size(), 2U);
    EXPECT_TRUE(sockets[0].Bound().starts_with("127.0.0.1:")) << "a name's IPv4 address first";
    EXPECT_TRUE(sockets[1].Bound().starts_with("[::]:")) << "no host: every address";
    // IPv6's any address takes IPv4 clients too.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(
        std::stoi(sockets[1].Bound().substr(sockets[1].Bound().rfind(':') + 1))));
    EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0)
        << std::strerror(errno);
    close(client);
}

TEST(Listen, NamesTheFlagInWhatIsWrong)
{
    try {
        (void)ListenOn(std::vector<std::string> { "no-such-host.invalid:1" }, "--listen");
        FAIL() << "a name that does not resolve was listened on";
    } catch (const EUsage& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("--listen no-such-host.invalid:1: "));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("does not resolve"));
    }
}

TEST(Listen, AReleasedSocketIsTheCallersToClose)
{
    std::vector<TListenSocket> sockets = ListenOn(std::vector<std::string> { "127.0.0.1:0" });
    const std::size_t before = openDescriptors();
    const int fd = sockets.front().Release();
    EXPECT_EQ(sockets.front().Fd(), -1);
    sockets.clear();
    EXPECT_EQ(openDescriptors(), before) << "the socket went with the object";
    ::close(fd);
}

} // namespace
