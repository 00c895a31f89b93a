/*
 * Turns events into single lines of logfmt or JSON and hands each line to the write function given
 * at construction. Write drops events below the threshold, then takes the time, has Line build the
 * text, and locks the mutex only for the output itself. The level names come from one function,
 * used both to print a level and to recognise a configured one, so the two cannot differ.
 */
#include "log.h"

#include "timestamp.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace sensorscope::cli {

namespace {
    // The views point at literals and stay valid for the life of the process. Error leaves the
    // switch so that every path returns a name.
    std::string_view levelName(TLogLevel level) noexcept
    {
        switch (level) {
        case TLogLevel::Debug:
            return "debug";
        case TLogLevel::Info:
            return "info";
        case TLogLevel::Warn:
            return "warn";
        case TLogLevel::Error:
            break;
        }
        return "error";
    }

    // go-logfmt's rule: a value with a space, an equals sign, a quote or a control character,
    // or none at all, is quoted, with Go's escapes inside.
    void appendLogfmt(std::string& line, std::string_view value)
    {
        // `a b` becomes `"a b"` and an empty value becomes `""`, while UTF-8 bytes alone need no
        // quotes. The cast keeps those bytes, negative where char is signed, from passing for
        // control characters.
        const bool quote = value.empty() || value.find_first_of(" =\"\\") != std::string_view::npos
            || std::any_of(value.begin(), value.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (!quote) {
            line += value;
            return;
        }
        line += '"';
        for (const char c : value) {
            switch (c) {
            case '"':
                line += "\\\"";
                break;
            case '\\':
                line += "\\\\";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\t':
                line += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    static constexpr std::string_view Hex = "0123456789abcdef";
                    line += "\\u00";
                    line += Hex[static_cast<unsigned char>(c) >> 4];
                    line += Hex[static_cast<unsigned char>(c) & 0xf];
                } else {
                    line += c;
                }
            }
        }
        line += '"';
    }
} // namespace

// Compares exactly, so "INFO" is none. A level added to the enum must be added to this list too,
// or it cannot be configured.
std::optional<TLogLevel> LogLevelNamed(std::string_view name) noexcept
{
    for (const TLogLevel level :
        { TLogLevel::Debug, TLogLevel::Info, TLogLevel::Warn, TLogLevel::Error }) {
        if (levelName(level) == name)
            return level;
    }
    return std::nullopt;
}

std::optional<TLogFormat> LogFormatNamed(std::string_view name) noexcept
{
    if (name == "logfmt")
        return TLogFormat::Logfmt;
    if (name == "json")
        return TLogFormat::Json;
    return std::nullopt;
}

// An empty `clock` is replaced by the system clock, so Write can call clock_ untested. `write`
// gets no such default and must hold a function.
TLog::TLog(TLogLevel level, TLogFormat format, TWrite write, TClock clock)
    : level_(level)
    , format_(format)
    , write_(std::move(write))
    , clock_(clock ? std::move(clock) : TClock([] { return std::chrono::system_clock::now(); }))
{ }

std::string TLog::Line(std::chrono::system_clock::time_point time, TLogLevel level,
    std::string_view message, std::initializer_list<TLogField> fields) const
{
    const std::string ts = IsoTimestamp(time);
    if (format_ == TLogFormat::Json) {
        // The ordered type keeps ts, level and msg in front, in the order they are set. A field
        // with one of these names replaces the value in its place instead of adding a second key.
        nlohmann::ordered_json event;
        event["ts"] = ts;
        event["level"] = levelName(level);
        event["msg"] = message;
        for (const auto& [key, value] : fields)
            event[std::string(key)] = value;
        // Device text is not always UTF-8: replaced, not thrown over.
        return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    std::string line = "ts=" + ts + " level=" + std::string(levelName(level)) + " msg=";
    appendLogfmt(line, message);
    for (const auto& [key, value] : fields) {
        // Keys are written as they are, without quoting, so they must be plain words free of
        // spaces and equals signs.
        line += ' ';
        line += key;
        line += '=';
        appendLogfmt(line, value);
    }
    line += '\n';
    return line;
}

void TLog::Write(
    TLogLevel level, std::string_view message, std::initializer_list<TLogField> fields) const
{
    // Tested first, so a disabled level costs neither a clock reading nor the formatting.
    if (!Enabled(level))
        return;
    const std::string line = Line(clock_(), level, message, fields);
    // Formatting stays outside the lock, so two threads may write their lines in another order
    // than their times. write_ must not log through the same object: the mutex is not recursive.
    // Its result is dropped, so callers do not learn of a failed write.
    const std::lock_guard lock(mutex_);
    write_(line);
}

} // namespace sensorscope::cli
