// IIO attribute names (in_accel_x_raw, in_voltage0-voltage1_raw, ...) into direction, type,
// index, modifier and info; an activity's modifier into the name of its confidence reading.
#include "fuzz_check.h"

#include "platform/sensors/linux/iio_channel.h"

#include <array>
#include <string>

using System::Sensors::Linux::ActivityReadingName;
using System::Sensors::Linux::ParseIioAttribute;
using System::Sensors::Linux::TIioAttribute;

namespace {

std::string prefixOf(const TIioAttribute& a)
{
    return a.Output ? "out_" : "in_";
}

// A modifier that ends in the first words of an info element ("x_mean" and "raw") reads back as
// that info element ("x" and "mean_raw"): the names are ambiguous by the ABI itself, and no
// driver gives such a modifier.
bool ambiguousModifier(std::string_view modifier)
{
    constexpr std::array<std::string_view, 3> heads { "mean", "peak", "quadrature_correction" };
    for (std::string_view head : heads) {
        if (modifier == head
            || (modifier.size() > head.size() && modifier.ends_with(head)
                && modifier[modifier.size() - head.size() - 1] == '_'))
            return true;
    }
    return false;
}

bool alphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name is CamelCase ASCII ending in "Confidence", made of the modifier's letters and digits
// in their order, or empty where the modifier has none.
void checkActivityName(std::string_view modifier)
{
    const std::string name = ActivityReadingName(modifier);
    std::string kept;
    for (char c : modifier) {
        if (alphanumeric(c))
            kept.push_back(c);
    }
    if (kept.empty()) {
        FUZZ_CHECK(name.empty());
        return;
    }
    constexpr std::string_view suffix = "Confidence";
    FUZZ_CHECK(name.size() == kept.size() + suffix.size() && name.ends_with(suffix));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const char lower
            = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        const char expected
            = kept[i] >= 'A' && kept[i] <= 'Z' ? static_cast<char>(kept[i] - 'A' + 'a') : kept[i];
        FUZZ_CHECK(lower == expected);
    }
    FUZZ_CHECK(!(name[0] >= 'a' && name[0] <= 'z'));
}

void checkParsed(std::string_view name, const TIioAttribute& a)
{
    FUZZ_CHECK(!a.Type.empty());
    FUZZ_CHECK(!a.Info.empty());
    FUZZ_CHECK(name.starts_with(a.Output ? "out_" : "in_"));
    // The parts put together again are the name.
    FUZZ_CHECK(prefixOf(a) + a.Channel() + "_" + a.Info == name);
    FUZZ_CHECK(
        a.DefinesChannel() == (a.Info == "raw" || a.Info == "input" || a.Info == "processed"));

    // The type alone is a channel of its own.
    const auto bare = ParseIioAttribute(prefixOf(a) + a.Type + "_raw");
    FUZZ_CHECK(bare && bare->Type == a.Type && bare->Index.empty() && bare->Modifier.empty());

    // The channel's scale and value attributes name the same channel.
    if (ambiguousModifier(a.Modifier))
        return;
    for (std::string_view info : { "raw", "scale", "offset" }) {
        const auto sibling = ParseIioAttribute(prefixOf(a) + a.Channel() + "_" + std::string(info));
        FUZZ_CHECK(sibling.has_value());
        FUZZ_CHECK(sibling->Output == a.Output && sibling->Type == a.Type
            && sibling->Index == a.Index && sibling->Modifier == a.Modifier
            && sibling->Info == info);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view name = sensorscope::fuzz::Text(data, size);
    const auto attribute = ParseIioAttribute(name);
    if (attribute)
        checkParsed(name, *attribute);
    checkActivityName(attribute ? std::string_view(attribute->Modifier) : name);
    return 0;
}
