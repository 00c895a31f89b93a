// The exporter's log: one line per event on standard error, as logfmt or JSON, each with its
// time, level and message, then fields of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sensorscope::cli {

enum class TLogLevel : std::uint8_t { Debug, Info, Warn, Error };
enum class TLogFormat : std::uint8_t { Logfmt, Json };

// "debug", "info", "warn", "error"; none for another word.
std::optional<TLogLevel> LogLevelNamed(std::string_view name) noexcept;
std::optional<TLogFormat> LogFormatNamed(std::string_view name) noexcept;

using TLogField = std::pair<std::string_view, std::string_view>;

class TLog {
public:
    using TWrite = std::function<bool(std::string_view)>;
    using TClock = std::function<std::chrono::system_clock::time_point()>;

    TLog(TLogLevel level, TLogFormat format, TWrite write, TClock clock = {});

    [[nodiscard]] bool Enabled(TLogLevel level) const noexcept { return level >= level_; }
    // One event; written whole, never interleaved with another thread's.
    void Write(TLogLevel level, std::string_view message,
        std::initializer_list<TLogField> fields = {}) const;
    void Debug(std::string_view message, std::initializer_list<TLogField> fields = {}) const
    {
        Write(TLogLevel::Debug, message, fields);
    }
    void Info(std::string_view message, std::initializer_list<TLogField> fields = {}) const
    {
        Write(TLogLevel::Info, message, fields);
    }
    void Warn(std::string_view message, std::initializer_list<TLogField> fields = {}) const
    {
        Write(TLogLevel::Warn, message, fields);
    }
    void Error(std::string_view message, std::initializer_list<TLogField> fields = {}) const
    {
        Write(TLogLevel::Error, message, fields);
    }

    // The line of one event, as Write writes it at `time`.
    [[nodiscard]] std::string Line(std::chrono::system_clock::time_point time, TLogLevel level,
        std::string_view message, std::initializer_list<TLogField> fields) const;

private:
    TLogLevel level_;
    TLogFormat format_;
    TWrite write_;
    TClock clock_;
    mutable std::mutex mutex_;
};

} // namespace sensorscope::cli
