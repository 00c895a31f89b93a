// Basic auth passwords checked off the library's threads. A bcrypt hash takes tens of
// milliseconds at the usual cost and seconds at the highest: checked on the threads that
// answer, a few wrong passwords would hold every other client's answer. The gate checks them
// on a few workers of its own and takes the addresses that wait in turn, so that a flood from
// one address delays a check from another by one check per flooding address at most. Good
// verdicts are remembered for a while under a keyed hash of the name and the password (a key
// drawn for this process), never under the password itself; wrong ones never are.
#pragma once

#include "web_config.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

class TPasswordGate {
public:
    enum class TVerdict : std::uint8_t { Good, Bad, Stopped };
    using TDigest = std::array<unsigned char, 32>;
    // HMAC-SHA256 of `text` under `key`; none where it cannot be made (nothing is remembered).
    using TMac = std::function<std::optional<TDigest>(std::string_view key, std::string_view text)>;
    using TClock = std::chrono::steady_clock;

    TPasswordGate(
        unsigned workers, TMac mac, std::chrono::nanoseconds remember, std::size_t capacity);
    ~TPasswordGate();
    TPasswordGate(const TPasswordGate&) = delete;
    TPasswordGate& operator=(const TPasswordGate&) = delete;

    // Whether `users` took `user` with `password` within the time verdicts are remembered.
    // Cheap enough for the library's threads.
    [[nodiscard]] bool Remembered(
        const TPasswordCheck& users, std::string_view user, std::string_view password) const;
    // Checks on a worker, in the turn of `address`; `done` is called once, on a worker, or in
    // Stop with Stopped.
    void Check(std::string address, std::shared_ptr<const TPasswordCheck> users, std::string user,
        std::string password, std::function<void(TVerdict)> done);
    // Forgets every verdict: the users may have changed. A check under way remembers nothing.
    void Forget();
    // Every check not yet done is done with Stopped at once; true where every worker has
    // ended within `wait` (one may be inside a slow hash, which nothing interrupts).
    bool Stop(std::chrono::nanoseconds wait);

    // Checks waiting or under way, for tests and the bench.
    [[nodiscard]] std::size_t Pending() const;

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
};

// How many workers check passwords on this machine.
unsigned PasswordWorkers() noexcept;

} // namespace sensorscope::cli
