#include "switch_fallback.h"

#include "linux_sensor.h"
#include "sysfs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <linux/input.h>

namespace System::Sensors::Linux {

namespace {
    using TAnswer = TUpowerClient::TAnswer;

    struct TWord {
        std::string_view Word;
        bool On;
    };
    constexpr TWord binaryWords[] = { { "0", false }, { "1", true } };
    constexpr TWord lidWords[] = { { "open", false }, { "closed", true } };
    constexpr TWord coverWords[] = { { "laptop", false }, { "closed", false },
        { "folded-canvas", true }, { "folded-back", true }, { "disconnected", true } };
    constexpr TWord postureWords[]
        = { { "laptop", false }, { "closed", false }, { "slate", true }, { "tablet", true } };

    // A world-readable file that holds one switch's state.
    struct TSwitchFile {
        unsigned Switch;
        std::string_view Source;
        std::string_view Directory;
        // The entries of Directory to look in: a name, or a prefix ending in '*'.
        std::string_view Entry;
        std::string_view File; // below the entry
        std::string_view Field; // what precedes the word in the file, if anything
        std::span<const TWord> Words;
        // An entry counts only where its file RequireFile holds RequireValue.
        std::string_view RequireFile = {};
        std::string_view RequireValue = {};
    };
    constexpr TSwitchFile switchFiles[] = {
        { SW_LID, "ACPI", "/proc/acpi/button/lid", "*", "state", "state:", lidWords },
        { SW_DOCK, "ACPI dock", "/sys/devices/platform", "dock.*", "docked", "", binaryWords,
            "type", "dock_station" },
        { SW_TABLET_MODE, "thinkpad_acpi hotkey_tablet_mode", "/sys/devices/platform",
            "thinkpad_acpi", "hotkey_tablet_mode", "", binaryWords },
        { SW_TABLET_MODE, "surface_aggregator_tabletsw state",
            "/sys/bus/surface_aggregator/devices", "01:0e:01:00:01", "state", "", coverWords },
        { SW_TABLET_MODE, "surface_aggregator_tabletsw state",
            "/sys/bus/surface_aggregator/devices", "01:26:01:00:01", "state", "", postureWords },
    };

    // What to say of a switch when none of its files exists.
    struct TAbsence {
        unsigned Switch;
        std::string_view Text;
    };
    constexpr TAbsence absences[] = {
        { SW_LID, "no ACPI lid state" },
        { SW_DOCK, "no ACPI dock station" },
        { SW_TABLET_MODE, "no tablet-mode attribute" },
    };

    constexpr std::array<std::string_view, SW_MAX + 1> switchNames { "Lid", "TabletMode",
        "HeadphoneInsert", "RfkillAll", "MicrophoneInsert", "Dock", "LineoutInsert",
        "JackPhysicalInsert", "VideooutInsert", "CameraLensCover", "KeypadSlide", "FrontProximity",
        "RotateLock", "LineinInsert", "MuteDevice", "PenInserted", "MachineCover" };

    // The entries of `file.Directory` that `file.Entry` names, in natural order; what went wrong
    // in `note` where the directory is there but cannot be read.
    std::vector<std::string> entries(const TSwitchFile& file, std::string& note)
    {
        if (!file.Entry.ends_with('*'))
            return { std::string(file.Entry) };
        const TSysfsList list = ReadDirectory(std::string(file.Directory));
        if (!list.Ok()) {
            if (StatusOfErrno(list.Error) != TReadStatus::DeviceGone)
                note = std::string(file.Source) + ": " + std::strerror(list.Error);
            return {};
        }
        const std::string_view prefix = file.Entry.substr(0, file.Entry.size() - 1);
        std::vector<std::string> names;
        for (const std::string& name : list.Names) {
            if (name.starts_with(prefix))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end(), NaturalLess);
        return names;
    }

    // The state one file gives: a reading, or nothing with the reason in `note` where the file
    // is there but says nothing usable (left alone where it is not there).
    std::optional<TReading> readFile(const TSwitchFile& file, std::string& note, bool& found)
    {
        for (const std::string& entry : entries(file, note)) {
            const std::string base = std::string(file.Directory) + "/" + entry + "/";
            if (!file.RequireFile.empty()) {
                const TSysfsText required = ReadAttribute(base + std::string(file.RequireFile));
                if (!required.Ok() || TrimSpace(required.Value) != file.RequireValue)
                    continue;
            }
            const TSysfsText text = ReadAttribute(base + std::string(file.File));
            if (!text.Ok()) {
                if (StatusOfErrno(text.Error) != TReadStatus::DeviceGone) {
                    found = true;
                    note = std::string(file.Source) + ": " + std::strerror(text.Error);
                }
                continue;
            }
            found = true;
            std::string_view word = TrimSpace(text.Value);
            if (!file.Field.empty()) {
                if (!word.starts_with(file.Field)) {
                    note = std::string(file.Source) + " gave " + QuoteDeviceText(word);
                    continue;
                }
                word = TrimSpace(word.substr(file.Field.size()));
            }
            const auto known = std::find_if(file.Words.begin(), file.Words.end(),
                [word](const TWord& w) { return w.Word == word; });
            if (known == file.Words.end()) {
                note = std::string(file.Source) + " gave " + QuoteDeviceText(word);
                continue;
            }
            TReading reading = TReading::Number(known->On ? 1.0 : 0.0);
            reading.Source = file.Source;
            return reading;
        }
        return std::nullopt;
    }

    void addNote(std::vector<std::string>& notes, std::string note)
    {
        if (!note.empty() && std::find(notes.begin(), notes.end(), note) == notes.end())
            notes.push_back(std::move(note));
    }
} // namespace

TReading TSwitchFallback::Read(unsigned code, const TReading& eventFailure)
{
    // What the event node said comes first: the fallbacks are asked because of it.
    std::vector<std::string> notes;
    addNote(notes, eventFailure.Reason);
    bool asked = false;
    if (code == SW_LID || code == SW_DOCK) {
        asked = true;
        const TAnswer answer = code == SW_LID ? upower_.Lid() : upower_.Dock();
        if (answer == TAnswer::On || answer == TAnswer::Off) {
            TReading reading = TReading::Number(answer == TAnswer::On ? 1.0 : 0.0);
            reading.Source = "UPower";
            return reading;
        }
        addNote(notes, upower_.Why());
    }
    bool found = false;
    for (const TSwitchFile& file : switchFiles) {
        if (file.Switch != code)
            continue;
        asked = true;
        std::string note;
        if (std::optional<TReading> reading = readFile(file, note, found))
            return *std::move(reading);
        addNote(notes, std::move(note));
    }
    if (!found) {
        for (const TAbsence& absence : absences) {
            if (absence.Switch == code)
                addNote(notes, std::string(absence.Text));
        }
    }
    if (!asked)
        return eventFailure;
    std::string reason;
    for (const std::string& note : notes)
        reason.append(reason.empty() ? "" : "; ").append(note);
    return TReading::Failed(eventFailure.Status, std::move(reason));
}

std::string SwitchName(unsigned code)
{
    if (code < switchNames.size())
        return std::string(switchNames[code]);
    return "Switch" + std::to_string(code);
}

} // namespace System::Sensors::Linux
