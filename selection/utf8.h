// UTF-8 as the framework's text is: the one decoder of a code point, for picking by pattern
// and for every writer that makes device text safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace sensorscope {

// The code point of the well-formed UTF-8 sequence at the start of `s` and its length; length
// 0 where `s` starts with no such sequence (or is empty).
std::pair<std::uint32_t, std::size_t> DecodeUtf8(std::string_view s) noexcept;

} // namespace sensorscope
