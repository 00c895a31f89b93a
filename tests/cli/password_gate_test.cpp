/*
 * Tests how password checks are queued, remembered and stopped, and how socket addresses become
 * keys. A fake set of users can hold a worker inside a check, which lets a test arrange the queue
 * before anything else runs. Verdicts come back through callbacks, possibly on other threads, into
 * a collector that the test waits on. The callbacks point to that collector, so it has to outlive
 * them, and tests wait for their verdicts before they look at what the gate remembers.
 */
#include "connection_guard.h"
#include "password_gate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sensorscope::cli;
using namespace std::chrono_literals;

namespace {

// Users whose password is "good"; a check of "hold" waits until it is let go. Records the order.
class TUsers final : public TPasswordCheck {
public:
    // The user is recorded before any waiting, so Order() shows a check that has begun even while
    // it is held. Waiting releases the mutex, so other calls go on meanwhile. "hold" is not
    // "good", so a held check ends in false.
    bool Check(std::string_view user, std::string_view password) const override
    {
        std::unique_lock lock(mutex_);
        order_.emplace_back(user);
        if (password == "hold")
            wake_.wait(lock, [this] { return !holding_; });
        return password == "good";
    }
    void LetGo()
    {
        const std::lock_guard lock(mutex_);
        // Changed under the mutex, so a check can't miss the wake-up between testing the flag and
        // going to sleep.
        holding_ = false;
        wake_.notify_all();
    }
    std::vector<std::string> Order() const
    {
        // Gives a copy made under the lock, since workers may still be adding users.
        const std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    mutable std::vector<std::string> order_;
    bool holding_ = true;
};

// Not a MAC: enough for telling texts apart in a test.
std::optional<TPasswordGate::TDigest> mac(std::string_view key, std::string_view text)
{
    TPasswordGate::TDigest digest {};
    const std::size_t h = std::hash<std::string_view>()(text) ^ std::hash<std::string_view>()(key);
    // Spreads the bytes of h over the digest, lowest first, and repeats them: i = 9 shifts by 8
    // like i = 1. The remainder keeps the shift at 56 or less, within a 64-bit value.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(h >> (8 * (i % 8)));
    return digest;
}

// Collects verdicts under a name for each check, in the order in which they arrive.
struct TVerdicts {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::pair<std::string, TPasswordGate::TVerdict>> Got;

    std::function<void(TPasswordGate::TVerdict)> For(std::string name)
    {
        return [this, name](TPasswordGate::TVerdict verdict) {
            const std::lock_guard lock(Mutex);
            Got.emplace_back(name, verdict);
            Changed.notify_all();
        };
    }
    // The time limit turns a verdict that does not come into a failed test instead of a hang.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, 10s, [&] { return Got.size() >= n; });
    }
};

// The single worker is held while five checks queue up. One is then taken from each address in
// turn, a1, b1, c1, and what is left of the first address follows, a2, a3.
TEST(PasswordGate, TakesTheWaitingAddressesInTurn)
{
    auto users = std::make_shared<TUsers>();
    TPasswordGate gate(1, mac, 60s, 16);
    TVerdicts verdicts;
    gate.Check("h", users, "held", "hold", verdicts.For("held"));
    for (const char* name : { "a1", "a2", "a3" })
        gate.Check("a", users, name, "bad", verdicts.For(name));
    gate.Check("b", users, "b1", "good", verdicts.For("b1"));
    gate.Check("c", users, "c1", "bad", verdicts.For("c1"));
    users->LetGo();
    ASSERT_TRUE(verdicts.WaitFor(6)) << "every check done within 10 s";
    EXPECT_EQ(users->Order(), (std::vector<std::string> { "held", "a1", "b1", "c1", "a2", "a3" }));
    EXPECT_TRUE(gate.Stop(10s));
}

TEST(PasswordGate, RemembersGoodVerdictsOnlyUntilForgotten)
{
    auto users = std::make_shared<TUsers>();
    users->LetGo();
    const TUsers other;
    TPasswordGate gate(2, mac, 60s, 16);
    TVerdicts verdicts;
    gate.Check("a", users, "alice", "good", verdicts.For("good"));
    gate.Check("a", users, "bob", "bad", verdicts.For("bad"));
    // Remembered is asked straight after this, so a good verdict has to be stored before its
    // callback runs.
    ASSERT_TRUE(verdicts.WaitFor(2));
    EXPECT_TRUE(gate.Remembered(*users, "alice", "good"));
    EXPECT_FALSE(gate.Remembered(*users, "bob", "bad"));
    EXPECT_FALSE(gate.Remembered(*users, "alice", "goo"));
    // The user and password joined would give the same text as "alice" and "good"; the two must be
    // kept apart in what is remembered.
    EXPECT_FALSE(gate.Remembered(*users, "alicegood", ""));
    EXPECT_FALSE(gate.Remembered(other, "alice", "good")) << "another configuration's users";
    gate.Forget();
    EXPECT_FALSE(gate.Remembered(*users, "alice", "good"));
}

TEST(PasswordGate, RemembersForALimitedTimeAndNumber)
{
    auto users = std::make_shared<TUsers>();
    users->LetGo();
    {
        TPasswordGate gate(1, mac, 0s, 16);
        TVerdicts verdicts;
        gate.Check("a", users, "alice", "good", verdicts.For("alice"));
        ASSERT_TRUE(verdicts.WaitFor(1));
        EXPECT_FALSE(gate.Remembered(*users, "alice", "good")) << "expired at once";
    }
    // Room for two verdicts. One worker and one address keep the order u1, u2, u3, so the third
    // pushes out u1.
    TPasswordGate gate(1, mac, 60s, 2);
    TVerdicts verdicts;
    for (const char* name : { "u1", "u2", "u3" })
        gate.Check("a", users, name, "good", verdicts.For(name));
    ASSERT_TRUE(verdicts.WaitFor(3));
    EXPECT_FALSE(gate.Remembered(*users, "u1", "good")) << "the oldest made room";
    EXPECT_TRUE(gate.Remembered(*users, "u2", "good"));
    EXPECT_TRUE(gate.Remembered(*users, "u3", "good"));
}

TEST(PasswordGate, StopDoesEveryCheckNotDoneOnce)
{
    auto users = std::make_shared<TUsers>();
    TPasswordGate gate(1, mac, 60s, 16);
    TVerdicts verdicts;
    gate.Check("h", users, "held", "hold", verdicts.For("held"));
    gate.Check("a", users, "waiting", "good", verdicts.For("waiting"));
    // Waits until the worker is inside the held check. If Stop came earlier, that check might not
    // reach the users, and the order expected at the end would not hold.
    while (users->Order().empty())
        std::this_thread::yield();
    EXPECT_FALSE(gate.Stop(0s)) << "a worker is inside a check";
    // Both verdicts must arrive while the check is still held, so Stop can't leave them to the
    // worker.
    ASSERT_TRUE(verdicts.WaitFor(2));
    gate.Check("a", users, "late", "good", verdicts.For("late"));
    users->LetGo();
    EXPECT_TRUE(gate.Stop(10s));
    const std::lock_guard lock(verdicts.Mutex);
    EXPECT_EQ(verdicts.Got.size(), 3U) << "each called once";
    for (const auto& [name, verdict] : verdicts.Got)
        EXPECT_EQ(verdict, TPasswordGate::TVerdict::Stopped) << name;
    // The waiting and the late check got their verdicts without the users being asked.
    EXPECT_EQ(users->Order(), std::vector<std::string> { "held" });
}

sockaddr_in6 v6(const char* text)
{
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

TEST(AddressKey, CountsAnIpv6Slash64AsOneAddress)
{
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &v4.sin_addr);
    // Takes both sockaddr_in and sockaddr_in6, as AddressKey tells them apart by the family field.
    const auto key
        = [](const auto& a) { return AddressKey(reinterpret_cast<const sockaddr*>(&a)); };
    // The length is given because the key contains zero bytes, at which a plain C string would end
    // after \x7f.
    EXPECT_EQ(key(v4), std::string("\x7f\0\0\x02", 4));
    EXPECT_EQ(key(v6("::ffff:127.0.0.2")), key(v4)) << "IPv4-mapped";
    EXPECT_EQ(key(v6("2001:db8:1:2::1")), key(v6("2001:db8:1:2:ffff::9")));
    EXPECT_NE(key(v6("2001:db8:1:2::1")), key(v6("2001:db8:1:3::1")));
    // Eight bytes are the 64 bits of the prefix, here 2001:db8:1:2; the rest of the address does
    // not count.
    EXPECT_EQ(key(v6("2001:db8:1:2::1")).size(), 8U);
    EXPECT_EQ(AddressKey(nullptr), "");
}

} // namespace
