// Standard output with the tool's style: colour only where UseColour allows it.
#pragma once

#include "cli.h"

#include <string>
#include <string_view>

namespace sensorscope::cli {

// Standard output with the tool's style. Throws EFailure when output cannot be written.
class TOutput {
public:
    explicit TOutput(const TCliIo& io);
    void Write(std::string_view text) const;
    void Flush() const;
    [[nodiscard]] const TCliIo& Io() const noexcept { return io_; }

    // `text` in bold, dimmed, in green, or in yellow, when colour is on; as it is otherwise.
    [[nodiscard]] std::string Bold(std::string_view text) const;
    [[nodiscard]] std::string Dim(std::string_view text) const;
    [[nodiscard]] std::string Good(std::string_view text) const;
    [[nodiscard]] std::string Warn(std::string_view text) const;

private:
    [[nodiscard]] std::string styled(std::string_view sgr, std::string_view text) const;

    const TCliIo& io_;
    bool colour_;
};

} // namespace sensorscope::cli
