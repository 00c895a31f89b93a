/*
 * Decides which sensors a request takes. Sensors are first reduced to keys, which are grouped into
 * devices so that a heading can pick every sensor under it; each requested name is then tried as
 * exact text and as a shell pattern against the id, name, heading and label. A category narrows
 * the result and is resolved to the framework's spelling first. Names that took nothing are
 * collected so that the failure message can quote them.
 */
#include "picking.h"

#include "sensor_names.h"
#include "utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace sensorscope {

using namespace System::Sensors;

namespace {
    // The code point at the start of `text` and its length; a byte that starts no UTF-8
    // sequence counts as one character.
    std::pair<std::uint32_t, std::size_t> nextChar(std::string_view text) noexcept
    {
        const auto [c, length] = DecodeUtf8(text);
        if (length == 0)
            return { static_cast<unsigned char>(text.front()), 1 };
        return { c, length };
    }

    // Whether the set at the start of `pattern` (just after "[") takes `c`, and where the set
    // ends; npos where no "]" closes it, and the "[" is then an ordinary character.
    std::pair<bool, std::size_t> inSet(std::string_view pattern, std::uint32_t c) noexcept
    {
        std::size_t i = 0;
        const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
        if (negated)
            ++i;
        bool found = false;
        for (bool first = true; i < pattern.size(); first = false) {
            // A "]" in first place is a member, so "[]x]" takes "]" or "x"; this holds after a
            // negation too. Only a later one closes the set.
            if (pattern[i] == ']' && !first)
                return { found != negated, i + 1 };
            if (pattern[i] == '\\' && i + 1 < pattern.size())
                ++i;
            const auto [low, lowLength] = nextChar(pattern.substr(i));
            i += lowLength;
            std::uint32_t high = low;
            // A "-" just before the closing "]" is a plain member: "[a-]" takes "a" or "-", while
            // "[0-3]" takes 0x30 to 0x33.
            if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                const auto [top, topLength] = nextChar(pattern.substr(i + 1));
                high = top;
                i += 1 + topLength;
            }
            found = found || (c >= low && c <= high);
        }
        return { false, std::string_view::npos };
    }
} // namespace

bool ShellMatch(std::string_view pattern, std::string_view text) noexcept
{
    // Backtracking to the last "*" only: each star takes as little as it can, and more where
    // the rest does not match.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        const auto [c, length] = nextChar(text.substr(t));
        if (p < pattern.size()) {
            const char ch = pattern[p];
            if (ch == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (ch == '[') {
                const auto [taken, end] = inSet(pattern.substr(p + 1), c);
                // A closed set that refuses the character falls through to the last star; only an
                // unclosed one lets "[" stand for itself.
                if (end != std::string_view::npos) {
                    if (taken) {
                        // In "in[0-3]" p is 2 at the "[" and end is 4, counted from just after it,
                        // so p becomes 7, past the "]".
                        p += 1 + end;
                        t += length;
                        continue;
                    }
                } else if (c == '[') {
                    ++p;
                    t += length;
                    continue;
                }
            } else {
                // An escaped "?" is compared as itself, since ch is still the backslash; a
                // backslash at the pattern's end has nothing to escape and stands for itself.
                const std::size_t at = ch == '\\' && p + 1 < pattern.size() ? p + 1 : p;
                const auto [want, wantLength] = nextChar(pattern.substr(at));
                if (ch == '?' || want == c) {
                    p = ch == '?' ? p + 1 : at + wantLength;
                    t += length;
                    continue;
                }
            }
        }
        if (starP == std::string_view::npos)
            return false;
        // Give the star one more character and retry what follows it. For "*ab" on "aab", "b"
        // fails against the second "a", so the star takes the first "a" and "ab" then matches.
        starT += nextChar(text.substr(starT)).second;
        t = starT;
        p = starP;
    }
    // The text is used up, so only stars, which may take nothing, can be left over: "*" matches
    // empty text and "?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<TSensorKey> SensorKeys(const TSensorArray& sensors)
{
    std::vector<TSensorKey> keys;
    keys.reserve(sensors.size());
    // A key holds views and the address of the device record, so the sensors must stay alive while
    // the keys are in use.
    for (const auto& sensor : sensors)
        keys.push_back({ sensor->Name(), sensor->UniqueId(), TypeName(*sensor).value_or(""),
            &sensor->Device(), sensor->Label() });
    return keys;
}

namespace {
    bool sameWord(std::string_view a, std::string_view b) noexcept
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    std::string_view categoryNamed(std::string_view name)
    {
        std::string known;
        for (int i = 0; i < SensorCategoryCount; ++i) {
            const std::string_view category = GetEnumName(static_cast<TSensorCategory>(i));
            if (sameWord(category, name))
                return category;
            known.append(known.empty() ? "" : ", ").append(category);
        }
        throw EUnknownCategory(
            "no category is called \"" + std::string(name) + "\" (" + known + ")");
    }

    bool takes(std::string_view name, std::initializer_list<std::string_view> texts) noexcept
    {
        // Equality is tried first because a literal name may hold pattern characters: "a[b]" read
        // as a pattern matches "ab" but not itself.
        return std::any_of(texts.begin(), texts.end(),
            [name](std::string_view text) { return text == name || ShellMatch(name, text); });
    }

    std::string quoted(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text.append(text.empty() ? "\"" : ", \"").append(name).append("\"");
        return text;
    }
} // namespace

std::vector<bool> PickFlags(const std::vector<TSensorKey>& keys,
    const std::vector<std::string_view>& categories, const TPick& pick,
    std::vector<std::string>* unmatched)
{
    const bool ofCategory = pick.Category.has_value();
    const std::string_view category = ofCategory ? categoryNamed(*pick.Category) : "";
    // With no names every flag starts true, and only the category can clear it.
    std::vector<bool> picked(keys.size(), pick.Names.empty());
    std::vector<bool> used(pick.Names.size(), false);
    for (const TDeviceGroup& device : GroupDevices(keys)) {
        for (std::size_t m = 0; m < device.Members.size(); ++m) {
            const std::size_t i = device.Members[m];
            // A name that fits only sensors of another category is never tried against them, so it
            // ends up among the unmatched.
            if (ofCategory && categories[i] != category) {
                picked[i] = false;
                continue;
            }
            // The loop does not stop at the first hit: every name that fits must be marked used,
            // even if another already picked the sensor.
            for (std::size_t n = 0; n < pick.Names.size(); ++n) {
                if (takes(pick.Names[n],
                        { keys[i].UniqueId, keys[i].Name, device.Heading, device.Labels[m] })) {
                    picked[i] = true;
                    used[n] = true;
                }
            }
        }
    }
    if (unmatched != nullptr) {
        for (std::size_t n = 0; n < pick.Names.size(); ++n) {
            if (!used[n])
                unmatched->push_back(pick.Names[n]);
        }
    }
    return picked;
}

std::string NothingPicked(const TPick& pick, const std::vector<std::string>& unmatched)
{
    const std::string of = pick.Category ? " of category " + *pick.Category : "";
    if (unmatched.empty())
        return "no sensor" + of + (pick.Names.empty() ? "" : " matches");
    return "no sensor" + of + " matches " + quoted(unmatched);
}

} // namespace sensorscope
