#include "backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

namespace System::Sensors {

TCustomSensor::TCustomSensor(TSensorCategory category, TSensorInit init)
    : category_(category)
    , sensorType_(init.SensorType)
    , identity_(std::move(init.Identity))
    , identityDetails_(std::move(init.IdentityDetails))
    , properties_(std::move(init.Properties))
    , extras_(std::move(init.Extras))
    , reader_(std::move(init.Reader))
    , device_(std::move(init.Device))
{
    if (identity_.Label.empty())
        identity_.Label = identity_.Channel;
    for (TSensorProperty& property : properties_) {
        if (property.Meaning == TReadingMeaning::Measured)
            property.Meaning = KindPropertyMeaning(category_, property.Ordinal);
    }
    if (!device_)
        device_ = MakeDeviceRecord(identity_.Name, identity_.UniqueId);
}

std::shared_ptr<const TDeviceRecord> MakeDeviceRecord(
    std::string heading, std::string key, std::string adapter, std::string bus)
{
    return std::make_shared<const TDeviceRecord>(
        TDeviceRecord { std::move(heading), std::move(key), std::move(adapter), std::move(bus) });
}

std::string DecodeUdevText(std::string_view encoded)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string text;
    text.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x'
            && hex(encoded[i + 2]) >= 0 && hex(encoded[i + 3]) >= 0) {
            text.push_back(static_cast<char>(hex(encoded[i + 2]) * 16 + hex(encoded[i + 3])));
            i += 3;
            continue;
        }
        text.push_back(encoded[i]);
    }
    return text;
}

TCustomSensor::~TCustomSensor() = default;

namespace {
    // A limit that is no finite number is no limit: it goes to the errors, with why.
    void checkLimits(TReading& reading)
    {
        auto& limits = reading.Limits;
        for (auto it = limits.begin(); it != limits.end();) {
            if (std::isfinite(it->Value)) {
                if (it->Value == 0.0)
                    it->Value = 0.0; // no -0
                ++it;
                continue;
            }
            reading.LimitErrors.push_back({ std::move(it->Name), "not a finite number" });
            it = limits.erase(it);
        }
    }

    // What every source's reading goes through before anyone sees it.
    TReading Checked(TReading reading)
    {
        checkLimits(reading);
        if (!reading.Ok() || reading.IsText)
            return reading;
        if (!std::isfinite(reading.Value)) {
            reading.Status = TReadStatus::Invalid;
            reading.Reason = "not a finite number";
            reading.Value = 0.0;
            return reading;
        }
        if (reading.Value == 0.0)
            reading.Value = 0.0; // no -0
        return reading;
    }
} // namespace

const TSensorIdentity& TCustomSensor::Identity() const noexcept
{
    if (identityDetails_)
        std::call_once(identityCompleted_, [this] { identityDetails_->Complete(identity_); });
    return identity_;
}

void SetIdentityDetails(
    TCustomSensor& sensor, std::shared_ptr<const TIdentityDetails> details) noexcept
{
    sensor.identityDetails_ = std::move(details);
}

const TSensorClass& TCustomSensor::ClassType() const noexcept
{
    return StaticClass();
}

namespace {
    TReading withWord(TReading reading, TReadingMeaning meaning)
    {
        if (reading.Ok() && !reading.IsText)
            reading.Word = MeaningWord(meaning, reading.Value);
        return reading;
    }
} // namespace

TReading TCustomSensor::Read(std::uint8_t property) const
{
    const auto reported = std::find_if(properties_.begin(), properties_.end(),
        [property](const TSensorProperty& p) { return p.Ordinal == property; });
    if (reported == properties_.end() || !reader_)
        return {};
    return withWord(Checked(reader_->Read(property)), reported->Meaning);
}

TReading TCustomSensor::ReadExtra(std::size_t index) const
{
    if (index >= extras_.size() || !reader_)
        return {};
    return withWord(Checked(reader_->ReadExtra(index)), extras_[index].Meaning);
}

namespace {
    using TWords = std::span<const std::string_view>;
    constexpr std::string_view OpenClosedWords[] = { "open", "closed" };
    constexpr std::string_view DetectionWords[] = { "not detected", "detected" };
    constexpr std::string_view PluggingWords[] = { "not plugged", "plugged" };
    constexpr std::string_view DockingWords[] = { "undocked", "docked" };
    constexpr std::string_view YesNoWords[] = { "no", "yes" };
    // The hwmon ABI's pwmN_enable: 2 and up are automatic modes, but for 2 each chip's own.
    constexpr std::string_view FanControlWords[] = { "off", "manual", "automatic" };

    struct TMeaningRow {
        TReadingMeaning Meaning;
        TMeaningInfo Info;
    };
    constexpr TMeaningRow MeaningRows[] = {
        { TReadingMeaning::OpenClosed, { TReadingRole::State, OpenClosedWords, {} } },
        { TReadingMeaning::Detection, { TReadingRole::State, DetectionWords, {} } },
        { TReadingMeaning::Plugging, { TReadingRole::State, PluggingWords, {} } },
        { TReadingMeaning::Docking, { TReadingRole::State, DockingWords, {} } },
        { TReadingMeaning::Online, { TReadingRole::State, YesNoWords, {} } },
        { TReadingMeaning::Present, { TReadingRole::State, YesNoWords, {} } },
        { TReadingMeaning::FanControl, { TReadingRole::State, FanControlWords, "mode " } },
        { TReadingMeaning::SupplyStatus, { TReadingRole::State, {}, {} } },
        { TReadingMeaning::SupplyHealth, { TReadingRole::State, {}, {} } },
        { TReadingMeaning::SupplyCapacityLevel, { TReadingRole::State, {}, {} } },
        { TReadingMeaning::SupplyScope, { TReadingRole::State, {}, {} } },
        { TReadingMeaning::ChargeStartLimit, { TReadingRole::Limit, {}, {} } },
        { TReadingMeaning::ChargeEndLimit, { TReadingRole::Limit, {}, {} } },
    };

    struct TKindPropertyRow {
        TSensorCategory Category;
        std::uint8_t Ordinal;
        TReadingMeaning Meaning;
    };
    template <class P> constexpr std::uint8_t ordinal(P p) noexcept
    {
        return static_cast<std::uint8_t>(p);
    }
    constexpr TKindPropertyRow KindPropertyRows[] = {
        { TSensorCategory::Environmental, ordinal(Properties::Environmental::Humidity),
            TReadingMeaning::Humidity },
        { TSensorCategory::Location, ordinal(Properties::Location::Latitude),
            TReadingMeaning::Latitude },
        { TSensorCategory::Location, ordinal(Properties::Location::Longitude),
            TReadingMeaning::Longitude },
        { TSensorCategory::Location, ordinal(Properties::Location::Altitude),
            TReadingMeaning::Altitude },
        { TSensorCategory::Location, ordinal(Properties::Location::ErrorRadius),
            TReadingMeaning::ErrorRadius },
    };
} // namespace

const TMeaningInfo& MeaningInfo(TReadingMeaning meaning) noexcept
{
    static constexpr TMeaningInfo measured {};
    for (const TMeaningRow& row : MeaningRows) {
        if (row.Meaning == meaning)
            return row.Info;
    }
    return measured;
}

std::string MeaningWord(TReadingMeaning meaning, double value)
{
    const TMeaningInfo& info = MeaningInfo(meaning);
    if (info.Words.empty() || value < 0.0 || value != std::floor(value) || value > 1e9)
        return {};
    const auto n = static_cast<std::size_t>(value);
    if (n < info.Words.size())
        return std::string(info.Words[n]);
    return info.Beyond.empty() ? std::string() : std::string(info.Beyond) + std::to_string(n);
}

TReadingMeaning KindPropertyMeaning(TSensorCategory category, std::uint8_t ordinal) noexcept
{
    for (const TKindPropertyRow& row : KindPropertyRows) {
        if (row.Category == category && row.Ordinal == ordinal)
            return row.Meaning;
    }
    return TReadingMeaning::Measured;
}

bool TCustomSensor::PrimeRates() const
{
    return reader_ && reader_->PrimeRates();
}

namespace {
    template <class Kind> std::shared_ptr<TCustomSensor> make(TSensorInit init)
    {
        return std::make_shared<Kind>(std::move(init));
    }

    using TKindFactory = std::shared_ptr<TCustomSensor> (*)(TSensorInit);
    // Indexed by TSensorCategory.
    constexpr std::array<TKindFactory, SensorCategoryCount> kindFactories {
        &make<TCustomLocationSensor>,
        &make<TCustomEnvironmentalSensor>,
        &make<TCustomMotionSensor>,
        &make<TCustomOrientationSensor>,
        &make<TCustomMechanicalSensor>,
        &make<TCustomElectricalSensor>,
        &make<TCustomBiometricSensor>,
        &make<TCustomLightSensor>,
        &make<TCustomScannerSensor>,
    };
} // namespace

std::shared_ptr<TCustomSensor> CreateKindSensor(TSensorCategory category, TSensorInit init)
{
    return kindFactories.at(static_cast<std::size_t>(category))(std::move(init));
}

TSensorManager::TSensorManager(std::vector<std::unique_ptr<TSensorSource>> sources)
    : sources_(std::move(sources))
{ }

TSensorManager::~TSensorManager()
{
    Deactivate();
}

void TSensorManager::Activate()
{
    activate(&TSensorSource::Open, true);
}

void TSensorManager::ActivateOnce()
{
    activate(&TSensorSource::OpenOnce, false);
}

void TSensorManager::activate(void (TSensorSource::*open)(TSensorArray&), bool watching)
{
    if (active_)
        Deactivate();
    std::vector<TSensorArray> lists(sources_.size());
    std::size_t opened = 0;
    try {
        for (; opened < sources_.size(); ++opened)
            (sources_[opened].get()->*open)(lists[opened]);
    } catch (...) {
        for (std::size_t i = 0; i < opened; ++i)
            sources_[i]->Close();
        throw;
    }
    lists_ = std::move(lists);
    active_ = true;
    watching_ = watching;
}

void TSensorManager::Deactivate() noexcept
{
    if (!active_)
        return;
    for (auto& source : sources_)
        source->Close();
    lists_.clear();
    active_ = false;
}

void TSensorManager::Refresh()
{
    if (!active_)
        return;
    for (std::size_t i = 0; i < sources_.size(); ++i)
        sources_[i]->Poll(lists_[i]);
}

TSensorArray TSensorManager::GetSensorsByCategory(TSensorCategory Category)
{
    Refresh();
    TSensorArray result;
    for (const auto& list : lists_) {
        for (const auto& sensor : list) {
            if (sensor->Category() == Category)
                result.push_back(sensor);
        }
    }
    return result;
}

TSensorArray TSensorManager::GetSensors()
{
    Refresh();
    TSensorArray result;
    for (const auto& list : lists_)
        result.insert(result.end(), list.begin(), list.end());
    return result;
}

std::string_view TSensorManager::SourceOf(const TCustomSensor& sensor) const noexcept
{
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (std::any_of(lists_[i].begin(), lists_[i].end(),
                [&sensor](const auto& listed) { return listed.get() == &sensor; }))
            return sources_[i]->Name();
    }
    return {};
}

namespace {
    struct ManagerSlot {
        std::mutex lock;
        std::unique_ptr<TSensorManager> manager;
        Testing::TManagerFactory factory;
        std::optional<std::vector<std::string>> picked; // source names; none: every source
    };

    ManagerSlot& slot()
    {
        // Never destroyed: the manager lives until the process ends, and backends may be
        // asked for it from static destructors of other translation units.
        static auto* instance = new ManagerSlot;
        return *instance;
    }
} // namespace

TSensorManager& TSensorManager::Current()
{
    ManagerSlot& s = slot();
    const std::lock_guard guard(s.lock);
    if (!s.manager) {
        TSourcePick pick;
        if (s.picked)
            pick = [&names = *s.picked](std::string_view name) {
                return std::find(names.begin(), names.end(), name) != names.end();
            };
        s.manager = s.factory ? s.factory() : CreatePlatformSensorManager(pick);
        if (!s.manager)
            throw ESensorManagerException("No SensorManager implementation found");
    }
    return *s.manager;
}

std::vector<std::string> TSensorManager::SourceNames()
{
    std::vector<std::string> names;
    for (const std::unique_ptr<TSensorSource>& source : CreatePlatformSources())
        names.emplace_back(source->Name());
    return names;
}

void TSensorManager::PickSources(std::optional<std::vector<std::string>> names)
{
    ManagerSlot& s = slot();
    const std::lock_guard guard(s.lock);
    s.picked = std::move(names);
}

std::unique_ptr<TSensorManager> CreatePlatformSensorManager(const TSourcePick& pick)
{
    std::vector<std::unique_ptr<TSensorSource>> sources = CreatePlatformSources();
    if (sources.empty())
        return nullptr;
    if (pick)
        std::erase_if(sources, [&pick](const std::unique_ptr<TSensorSource>& source) {
            return !pick(source->Name());
        });
    return std::make_unique<TSensorManager>(std::move(sources));
}

void Testing::SetManagerFactory(TManagerFactory factory)
{
    ManagerSlot& s = slot();
    const std::lock_guard guard(s.lock);
    s.manager.reset();
    s.factory = std::move(factory);
}

} // namespace System::Sensors
