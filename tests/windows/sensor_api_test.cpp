// The Windows Sensor API source against fake COM objects: the GUID mapping, the enumeration,
// and its failures.
#include "fake_sensor_api.h"
#include "test_runner.h"

#include "platform/gui/exceptions.h"
#include "platform/sensors/windows/sensor_api_source.h"
#include "sensors/commands.h"
#include "sensors/kind_table.h"

#include <optional>

using namespace System::Sensors;
using namespace sensorscope::testing;

namespace {

// Values of the Windows SDK's <sensorsdef.h>, written out here so that the source's own
// definitions are checked as well. Several are second names of older SENSOR_TYPE_* GUIDs.
constexpr GUID LinearAccelerometer { 0x038b0283, 0x97b4, 0x41c8,
    { 0xbc, 0x24, 0x5f, 0xf1, 0xaa, 0x48, 0xfe, 0xc7 } };
constexpr GUID GravityVector { 0x03b52c73, 0xbb76, 0x463f,
    { 0x95, 0x24, 0x38, 0xde, 0x76, 0xeb, 0x70, 0x0b } };
constexpr GUID Barometer { 0x0e903829, 0xff8a, 0x4a93,
    { 0x97, 0xdf, 0x3d, 0xcb, 0xde, 0x40, 0x22, 0x88 } };
constexpr GUID Temperature { 0x04fd0ec4, 0xd5da, 0x45fa,
    { 0x95, 0xa9, 0x5d, 0xb3, 0x8e, 0xe1, 0x93, 0x06 } };
constexpr GUID Proximity { 0x5220dae9, 0x3179, 0x4430,
    { 0x9f, 0x90, 0x06, 0x26, 0x6d, 0x2a, 0x34, 0xde } };
constexpr GUID Accelerometer3D { 0xc2fb0f5f, 0xe2d2, 0x4c78,
    { 0xbc, 0xd0, 0x35, 0x2a, 0x95, 0x82, 0x81, 0x9d } };
constexpr GUID AmbientLight { 0x97f115c8, 0x599a, 0x4153,
    { 0x88, 0x94, 0xd2, 0xd1, 0x28, 0x99, 0x91, 0x8a } };
constexpr GUID Orientation { 0xcdb5d8f7, 0x3cfd, 0x41c8,
    { 0x85, 0x42, 0xcc, 0xe6, 0x22, 0xcf, 0x5d, 0x6e } };
constexpr GUID PersonalActivityCategory { 0xf1609081, 0x1e12, 0x412b,
    { 0xa1, 0x4d, 0xcb, 0xb0, 0xe9, 0x5b, 0xd2, 0xe5 } };
constexpr GUID VendorGuid { 0x12345678, 0x9abc, 0xdef0,
    { 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0 } };

struct TMappingRow {
    const char* Name;
    GUID Category;
    GUID Type;
    std::optional<TSensorCategory> Expected; // nothing: not listed
    const char* TypeName; // as the listings show it; "Unknown" for 255
};

using C = TSensorCategory;

const std::vector<TMappingRow> mappingRows {
    { "GPS", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_GPS, C::Location, "GPS" },
    { "static location", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_STATIC, C::Location,
        "Static" },
    { "lookup", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_LOOKUP, C::Location, "Lookup" },
    { "triangulation", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_TRIANGULATION, C::Location,
        "Triangulation" },
    { "broadcast", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_BROADCAST, C::Location,
        "Broadcast" },
    { "dead reckoning", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_DEAD_RECKONING, C::Location,
        "DeadReckoning" },
    { "other location", SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_OTHER, C::Location,
        "Other" },

    { "temperature", SENSOR_CATEGORY_ENVIRONMENTAL, SENSOR_TYPE_ENVIRONMENTAL_TEMPERATURE,
        C::Environmental, "Temperature" },
    { "atmospheric pressure", SENSOR_CATEGORY_ENVIRONMENTAL,
        SENSOR_TYPE_ENVIRONMENTAL_ATMOSPHERIC_PRESSURE, C::Environmental, "AtmosphericPressure" },
    { "humidity", SENSOR_CATEGORY_ENVIRONMENTAL, SENSOR_TYPE_ENVIRONMENTAL_HUMIDITY,
        C::Environmental, "Humidity" },
    { "wind speed", SENSOR_CATEGORY_ENVIRONMENTAL, SENSOR_TYPE_ENVIRONMENTAL_WIND_SPEED,
        C::Environmental, "WindSpeed" },
    { "wind direction", SENSOR_CATEGORY_ENVIRONMENTAL, SENSOR_TYPE_ENVIRONMENTAL_WIND_DIRECTION,
        C::Environmental, "WindDirection" },

    { "accelerometer 1D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_ACCELEROMETER_1D, C::Motion,
        "Accelerometer1D" },
    { "accelerometer 2D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_ACCELEROMETER_2D, C::Motion,
        "Accelerometer2D" },
    { "accelerometer 3D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_ACCELEROMETER_3D, C::Motion,
        "Accelerometer3D" },
    { "motion detector", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_MOTION_DETECTOR, C::Motion,
        "MotionDetector" },
    { "gyrometer 1D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_GYROMETER_1D, C::Motion, "Gyrometer1D" },
    { "gyrometer 2D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_GYROMETER_2D, C::Motion, "Gyrometer2D" },
    { "gyrometer 3D", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_GYROMETER_3D, C::Motion, "Gyrometer3D" },
    { "speedometer", SENSOR_CATEGORY_MOTION, SENSOR_TYPE_SPEEDOMETER, C::Motion, "Speedometer" },
    { "linear accelerometer", SENSOR_CATEGORY_MOTION, LinearAccelerometer, C::Motion,
        "LinearAccelerometer3D" },
    { "gravity vector", SENSOR_CATEGORY_MOTION, GravityVector, C::Motion,
        "GravityAccelerometer3D" },

    { "compass 1D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_COMPASS_1D, C::Orientation,
        "Compass1D" },
    { "compass 2D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_COMPASS_2D, C::Orientation,
        "Compass2D" },
    { "compass 3D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_COMPASS_3D, C::Orientation,
        "Compass3D" },
    { "inclinometer 1D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_INCLINOMETER_1D, C::Orientation,
        "Inclinometer1D" },
    { "inclinometer 2D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_INCLINOMETER_2D, C::Orientation,
        "Inclinometer2D" },
    { "inclinometer 3D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_INCLINOMETER_3D, C::Orientation,
        "Inclinometer3D" },
    { "distance 1D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_DISTANCE_1D, C::Orientation,
        "Distance1D" },
    { "distance 2D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_DISTANCE_2D, C::Orientation,
        "Distance2D" },
    { "distance 3D", SENSOR_CATEGORY_ORIENTATION, SENSOR_TYPE_DISTANCE_3D, C::Orientation,
        "Distance3D" },

    { "boolean switch", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_BOOLEAN_SWITCH, C::Mechanical,
        "BooleanSwitch" },
    { "boolean switch array", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_BOOLEAN_SWITCH_ARRAY,
        C::Mechanical, "BooleanSwitchArray" },
    { "multi-value switch", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_MULTIVALUE_SWITCH,
        C::Mechanical, "MultiValueSwitch" },
    { "force", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_FORCE, C::Mechanical, "Force" },
    { "scale", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_SCALE, C::Mechanical, "Scale" },
    { "pressure", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_PRESSURE, C::Mechanical, "Pressure" },
    { "strain", SENSOR_CATEGORY_MECHANICAL, SENSOR_TYPE_STRAIN, C::Mechanical, "Strain" },

    { "voltage", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_VOLTAGE, C::Electrical, "Voltage" },
    { "current", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_CURRENT, C::Electrical, "Current" },
    { "capacitance", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_CAPACITANCE, C::Electrical,
        "Capacitance" },
    { "resistance", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_RESISTANCE, C::Electrical,
        "Resistance" },
    { "inductance", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_INDUCTANCE, C::Electrical,
        "Inductance" },
    { "electrical power", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_ELECTRICAL_POWER, C::Electrical,
        "ElectricalPower" },
    { "potentiometer", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_POTENTIOMETER, C::Electrical,
        "Potentiometer" },

    { "human presence", SENSOR_CATEGORY_BIOMETRIC, SENSOR_TYPE_HUMAN_PRESENCE, C::Biometric,
        "HumanPresence" },
    { "human proximity", SENSOR_CATEGORY_BIOMETRIC, SENSOR_TYPE_HUMAN_PROXIMITY, C::Biometric,
        "HumanProximity" },
    { "touch", SENSOR_CATEGORY_BIOMETRIC, SENSOR_TYPE_TOUCH, C::Biometric, "Touch" },

    { "ambient light", SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, C::Light, "AmbientLight" },

    { "RFID scanner", SENSOR_CATEGORY_SCANNER, SENSOR_TYPE_RFID_SCANNER, C::Scanner, "RFID" },
    { "barcode scanner", SENSOR_CATEGORY_SCANNER, SENSOR_TYPE_BARCODE_SCANNER, C::Scanner,
        "Barcode" },

    // Second names of the same GUIDs.
    { "alias Barometer", SENSOR_CATEGORY_ENVIRONMENTAL, Barometer, C::Environmental,
        "AtmosphericPressure" },
    { "alias Temperature", SENSOR_CATEGORY_ENVIRONMENTAL, Temperature, C::Environmental,
        "Temperature" },
    { "alias Proximity", SENSOR_CATEGORY_BIOMETRIC, Proximity, C::Biometric, "HumanProximity" },
    { "alias Accelerometer3D", SENSOR_CATEGORY_MOTION, Accelerometer3D, C::Motion,
        "Accelerometer3D" },
    { "alias AmbientLight", SENSOR_CATEGORY_LIGHT, AmbientLight, C::Light, "AmbientLight" },

    // Types without a framework type, and types of another category.
    { "unknown type GUID", SENSOR_CATEGORY_MOTION, VendorGuid, C::Motion, "Unknown" },
    { "frequency", SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_FREQUENCY, C::Electrical, "Unknown" },
    { "aggregated orientation", SENSOR_CATEGORY_ORIENTATION, Orientation, C::Orientation,
        "Unknown" },
    { "custom type", SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_CUSTOM, C::Light, "Unknown" },
    { "type of another category", SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_LOCATION_GPS, C::Light,
        "Unknown" },

    // Categories the framework does not list.
    { "category OTHER", SENSOR_CATEGORY_OTHER, SENSOR_TYPE_CUSTOM, std::nullopt, "" },
    { "category UNSUPPORTED", SENSOR_CATEGORY_UNSUPPORTED, SENSOR_TYPE_AMBIENT_LIGHT, std::nullopt,
        "" },
    { "vendor category", VendorGuid, SENSOR_TYPE_AMBIENT_LIGHT, std::nullopt, "" },
    { "personal activity category", PersonalActivityCategory, VendorGuid, std::nullopt, "" },
};

TSensorArray openWith(const TFakeSensorApi& api, HRESULT createResult = S_OK)
{
    Windows::TSensorApiSource source([&](ISensorManager** manager) {
        if (FAILED(createResult)) {
            *manager = nullptr;
            return createResult;
        }
        *manager = CreateFakeSensorManager(api);
        return S_OK;
    });
    TSensorArray sensors;
    source.Open(sensors);
    source.Close();
    return sensors;
}

std::string typeName(const TCustomSensor& sensor)
{
    return std::string(sensorscope::SensorTypeName(sensor.ClassType(), sensor.SensorTypeOrdinal()));
}

TFakeSensorSpec spec(GUID category, GUID type, std::wstring name = L"sensor")
{
    TFakeSensorSpec s;
    s.Category = category;
    s.Type = type;
    s.FriendlyName = std::move(name);
    return s;
}

void mappingCase(const TMappingRow& row)
{
    const TSensorArray sensors = openWith({ S_OK, { spec(row.Category, row.Type) } });
    if (!row.Expected) {
        EXPECT_EQ(sensors.size(), 0U);
        return;
    }
    EXPECT_EQ(sensors.size(), 1U);
    if (sensors.size() != 1)
        return;
    const TCustomSensor& sensor = *sensors.front();
    EXPECT_EQ(GetEnumName(sensor.Category()), GetEnumName(*row.Expected));
    EXPECT_TRUE(sensor.InheritsFrom(SensorClassOf(*row.Expected)));
    EXPECT_EQ(typeName(sensor), std::string(row.TypeName));
    EXPECT_EQ(LiveFakeObjects(), 0L);
}

// The message of the ESensorManagerException that `open` throws, or "(none)".
template <class Open> std::string managerError(Open open)
{
    try {
        open();
    } catch (const ESensorManagerException& e) {
        return e.what();
    }
    return "(none)";
}

std::vector<TTestCase> enumerationCases()
{
    return {
        { "ERROR_NOT_FOUND lists no sensors and is no error",
            [] {
                const TSensorArray sensors = openWith({ HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
                    { spec(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT) } });
                EXPECT_EQ(sensors.size(), 0U);
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "identity: friendly name, manufacturer, model, serial and id, as UTF-8",
            [] {
                TFakeSensorSpec s = spec(
                    SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, L"Capteur de lumi\u00e8re");
                s.Manufacturer = L"Acme \u00b5Sense";
                s.Model = L"ALS-1";
                s.SerialNumber = L"0042";
                s.Id = VendorGuid;
                const TSensorArray sensors = openWith({ S_OK, { s } });
                EXPECT_EQ(sensors.size(), 1U);
                if (sensors.empty())
                    return;
                const TSensorIdentity& id = sensors.front()->Identity();
                EXPECT_EQ(id.Name, std::string("Capteur de lumi\u00e8re"));
                EXPECT_EQ(id.Manufacturer, std::string("Acme \u00b5Sense"));
                EXPECT_EQ(id.Model, std::string("ALS-1"));
                EXPECT_EQ(id.SerialNo, std::string("0042"));
                EXPECT_EQ(id.UniqueId, std::string("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
            } },
        { "a sensor the user denied access to is listed, without what it would not tell",
            [] {
                TFakeSensorSpec s
                    = spec(SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_GPS, L"GPS");
                s.State = SENSOR_STATE_ACCESS_DENIED;
                s.PropertiesDenied = true;
                s.Manufacturer = L"hidden";
                const TSensorArray sensors = openWith({ S_OK, { s } });
                EXPECT_EQ(sensors.size(), 1U);
                if (sensors.empty())
                    return;
                EXPECT_EQ(typeName(*sensors.front()), std::string("GPS"));
                EXPECT_EQ(sensors.front()->Identity().Name, std::string("GPS"));
                EXPECT_EQ(sensors.front()->Identity().Manufacturer, std::string());
            } },
        { "the API's order is kept, skipped sensors leave no gap",
            [] {
                const TSensorArray sensors = openWith({ S_OK,
                    { spec(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, L"a"),
                        spec(SENSOR_CATEGORY_OTHER, SENSOR_TYPE_CUSTOM, L"b"),
                        spec(SENSOR_CATEGORY_MOTION, SENSOR_TYPE_ACCELEROMETER_3D, L"c"),
                        spec(VendorGuid, SENSOR_TYPE_CUSTOM, L"d"),
                        spec(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, L"e") } });
                std::string names;
                for (const auto& sensor : sensors)
                    names += sensor->Identity().Name;
                EXPECT_EQ(names, std::string("ace"));
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "CoCreateInstance failing (class not registered) names the HRESULT",
            [] {
                const std::string message = managerError([] { openWith({}, REGDB_E_CLASSNOTREG); });
                EXPECT_EQ(message,
                    std::string("Windows Sensor API unavailable (CoCreateInstance: 0x80040154)"));
            } },
        { "CoCreateInstance failing (blocked by policy) names the HRESULT",
            [] {
                const std::string message = managerError([] { openWith({}, E_ACCESSDENIED); });
                EXPECT_EQ(message,
                    std::string("Windows Sensor API unavailable (CoCreateInstance: 0x80070005)"));
            } },
        { "GetSensorsByCategory failing otherwise is an error naming the HRESULT",
            [] {
                const std::string message = managerError([] { openWith({ E_FAIL, {} }); });
                EXPECT_EQ(message,
                    std::string(
                        "Windows Sensor API unavailable (GetSensorsByCategory: 0x80004005)"));
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "Activate raises the exception and the report shows its message",
            [] {
                Testing::SetManagerFactory([] {
                    std::vector<std::unique_ptr<TSensorSource>> sources;
                    sources.push_back(
                        std::make_unique<Windows::TSensorApiSource>([](ISensorManager** manager) {
                            *manager = nullptr;
                            return REGDB_E_CLASSNOTREG;
                        }));
                    return std::make_unique<TSensorManager>(std::move(sources));
                });
                std::string report = "(none)";
                try {
                    sensorscope::ActivateSensorManager();
                } catch (const ESensorManagerException& e) {
                    report = sensorscope::gui::ExceptionReportText(e);
                }
                EXPECT_EQ(report,
                    std::string("Windows Sensor API unavailable (CoCreateInstance: 0x80040154)"));
                EXPECT_TRUE(!TSensorManager::Current().Active());
                Testing::SetManagerFactory({});
            } },
        { "sensors listed by the manager, by category",
            [] {
                const TFakeSensorApi api { S_OK,
                    { spec(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, L"light"),
                        spec(SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_GPS, L"gps") } };
                Testing::SetManagerFactory([api] {
                    std::vector<std::unique_ptr<TSensorSource>> sources;
                    sources.push_back(std::make_unique<Windows::TSensorApiSource>(
                        [api](ISensorManager** manager) {
                            *manager = CreateFakeSensorManager(api);
                            return S_OK;
                        }));
                    return std::make_unique<TSensorManager>(std::move(sources));
                });
                sensorscope::ActivateSensorManager();
                sensorscope::TStringLines lines;
                sensorscope::ListSensorCategories(lines);
                EXPECT_EQ(lines.Lines.size(), 25U); // 9 category lines, GPS with 15, light with 1
                EXPECT_EQ(lines.Lines.at(1), std::string("GPS"));
                EXPECT_EQ(lines.Lines.at(23), std::string(" -> AmbientLight"));
                sensorscope::DeactivateSensorManager();
                Testing::SetManagerFactory({});
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
    };
}

} // namespace

int main()
{
    std::vector<TTestCase> cases;
    for (const TMappingRow& row : mappingRows)
        cases.push_back({ std::string("GUID mapping: ") + row.Name, [&row] { mappingCase(row); } });
    for (auto& test : enumerationCases())
        cases.push_back(std::move(test));
    return Run(cases);
}
