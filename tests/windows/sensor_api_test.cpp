// The Windows Sensor API source against fake COM objects: the GUID mapping, the enumeration,
// the data fields and their values, and their failures.
#include "fake_sensor_api.h"
#include "test_runner.h"

#include "listing/commands.h"
#include "listing/kind_table.h"
#include "platform/gui/exceptions.h"
#include "platform/sensors/windows/data_fields.h"
#include "platform/sensors/windows/sensor_api_source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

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
// GUID_SensorType_Magnetometer3D of <sensorsdef.h> (Windows 10).
constexpr GUID Magnetometer3D { 0x55e5effb, 0x15c7, 0x40df,
    { 0x86, 0x98, 0xa8, 0x4b, 0x7c, 0x86, 0x3c, 0x53 } };
// The PKEY_SensorData_* keys of <sensorsdef.h>: {C458F8A7-4AE8-4777-9607-2E9BDD65110A} and a pid.
constexpr PROPERTYKEY win10(DWORD pid)
{
    return { { 0xc458f8a7, 0x4ae8, 0x4777, { 0x96, 0x07, 0x2e, 0x9b, 0xdd, 0x65, 0x11, 0x0a } },
        pid };
}
constexpr PROPERTYKEY PKEY_SensorData_AccelerationX_Gs = win10(10);
constexpr PROPERTYKEY PKEY_SensorData_AccelerationY_Gs = win10(11);
constexpr PROPERTYKEY PKEY_SensorData_AccelerationZ_Gs = win10(12);
constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthX_Microteslas = win10(20);
constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthY_Microteslas = win10(21);
constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthZ_Microteslas = win10(22);
constexpr PROPERTYKEY PKEY_SensorData_MagnetometerAccuracy = win10(23);
constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityX_DegreesPerSecond = win10(40);
constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityY_DegreesPerSecond = win10(41);
constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityZ_DegreesPerSecond = win10(42);
constexpr PROPERTYKEY PKEY_SensorData_LightLevel_Lux = win10(60);
constexpr PROPERTYKEY PKEY_SensorData_LightTemperature_Kelvins = win10(61);
constexpr PROPERTYKEY PKEY_SensorData_LightChromaticityX = win10(62);
constexpr PROPERTYKEY PKEY_SensorData_LightChromaticityY = win10(63);
constexpr PROPERTYKEY PKEY_SensorData_QuaternionW = win10(70);
constexpr PROPERTYKEY PKEY_SensorData_QuaternionX = win10(71);
constexpr PROPERTYKEY PKEY_SensorData_QuaternionY = win10(72);
constexpr PROPERTYKEY PKEY_SensorData_QuaternionZ = win10(73);
constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationX_Gs = win10(75);
constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationY_Gs = win10(76);
constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationZ_Gs = win10(77);
constexpr PROPERTYKEY PKEY_SensorData_ProximityDetection = win10(90);
constexpr PROPERTYKEY PKEY_SensorData_ProximityDistanceMillimeters = win10(91);
constexpr PROPERTYKEY PKEY_SensorData_AtmosphericPressure_Bars = win10(100);
constexpr PROPERTYKEY PKEY_SensorData_Temperature_Celsius = win10(101);
constexpr PROPERTYKEY PKEY_SensorData_RelativeHumidity_Percent = win10(102);
constexpr PROPERTYKEY PKEY_SensorData_PedometerStepCount = win10(141);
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
    { "Windows 10 magnetometer 3D", SENSOR_CATEGORY_ORIENTATION, Magnetometer3D, C::Orientation,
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
                // The id keys its series: a friendly name may be changed by the user.
                EXPECT_EQ(id.Device, id.UniqueId);
                EXPECT_EQ(id.Channel, std::string());
                // Each sensor is its own device: headed by its name, keyed by its id.
                const TDeviceRecord& device = sensors.front()->Device();
                EXPECT_EQ(device.Heading, std::string("Capteur de lumi\u00e8re"));
                EXPECT_EQ(device.Key, id.UniqueId);
                EXPECT_EQ(device.Bus, std::string());
            } },
        { "a sensor without a friendly name is headed by its id",
            [] {
                TFakeSensorSpec s = spec(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT, L"");
                s.Id = VendorGuid;
                const TSensorArray sensors = openWith({ S_OK, { s } });
                EXPECT_EQ(sensors.size(), 1U);
                if (sensors.empty())
                    return;
                EXPECT_EQ(sensors.front()->Device().Heading,
                    std::string("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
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

// One reading line of a sensor as every writer sees it.
struct TLine {
    std::string Name;
    std::string Unit; // its symbol
    bool Extra = false;
    TReading Reading;
};

std::vector<TLine> linesOf(const TCustomSensor& sensor)
{
    std::vector<TLine> lines;
    for (const TSensorProperty& p : sensor.AvailableProperties()) {
        lines.push_back({ std::string(GetEnumName(*sensor.ClassType().Properties, p.Ordinal)),
            std::string(UnitSymbol(p.Unit)), false, sensor.Read(p.Ordinal) });
    }
    const auto extras = sensor.ExtraReadings();
    for (std::size_t i = 0; i < extras.size(); ++i)
        lines.push_back(
            { extras[i].Name, std::string(UnitSymbol(extras[i].Unit)), true, sensor.ReadExtra(i) });
    return lines;
}

// The lines of the one sensor `s` makes, read while the source is open.
std::vector<TLine> readOne(const TFakeSensorSpec& s)
{
    Windows::TSensorApiSource source([&s](ISensorManager** manager) {
        *manager = CreateFakeSensorManager({ S_OK, { s } });
        return S_OK;
    });
    TSensorArray sensors;
    source.Open(sensors);
    std::vector<TLine> lines;
    if (sensors.size() == 1)
        lines = linesOf(*sensors.front());
    else
        Fail(__FILE__, __LINE__, "expected one sensor");
    source.Close();
    return lines;
}

TFakeSensorSpec withFields(GUID category, GUID type, std::vector<TFakeField> fields)
{
    TFakeSensorSpec s = spec(category, type);
    s.Fields = std::move(fields);
    return s;
}

std::string statusOf(const TReading& r)
{
    return std::string(ReadStatusText(r.Status));
}

// Exact for values that pass through the conversions untouched, within rounding otherwise.
bool closeTo(double actual, double expected)
{
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

// A sensor of each category, of a type the category has.
GUID typeOf(const GUID& category)
{
    const std::pair<const GUID*, const GUID*> types[] = {
        { &SENSOR_CATEGORY_LOCATION, &SENSOR_TYPE_LOCATION_GPS },
        { &SENSOR_CATEGORY_ENVIRONMENTAL, &SENSOR_TYPE_ENVIRONMENTAL_TEMPERATURE },
        { &SENSOR_CATEGORY_MOTION, &SENSOR_TYPE_ACCELEROMETER_3D },
        { &SENSOR_CATEGORY_ORIENTATION, &SENSOR_TYPE_COMPASS_3D },
        { &SENSOR_CATEGORY_MECHANICAL, &SENSOR_TYPE_BOOLEAN_SWITCH },
        { &SENSOR_CATEGORY_ELECTRICAL, &SENSOR_TYPE_VOLTAGE },
        { &SENSOR_CATEGORY_BIOMETRIC, &SENSOR_TYPE_HUMAN_PRESENCE },
        { &SENSOR_CATEGORY_LIGHT, &SENSOR_TYPE_AMBIENT_LIGHT },
        { &SENSOR_CATEGORY_SCANNER, &SENSOR_TYPE_RFID_SCANNER },
    };
    for (const auto& [c, t] : types) {
        if (IsEqualGUID(*c, category))
            return *t;
    }
    return SENSOR_TYPE_CUSTOM;
}

// What one data field, given to a sensor of Category, must read as: written out from the
// Sensor API's definition of the field and the units of the Linux sources.
struct TFieldRow {
    const char* Field;
    PROPERTYKEY Key;
    GUID Category;
    const char* Line; // the property's or extra reading's name
    bool Extra;
    const char* Unit;
    TFakeValue Given;
    double Value; // where Text is null
    const char* Text = nullptr;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const GUID& Loc = SENSOR_CATEGORY_LOCATION;
const GUID& Env = SENSOR_CATEGORY_ENVIRONMENTAL;
const GUID& Mot = SENSOR_CATEGORY_MOTION;
const GUID& Ori = SENSOR_CATEGORY_ORIENTATION;
const GUID& Mec = SENSOR_CATEGORY_MECHANICAL;
const GUID& Ele = SENSOR_CATEGORY_ELECTRICAL;
const GUID& Bio = SENSOR_CATEGORY_BIOMETRIC;
const GUID& Lig = SENSOR_CATEGORY_LIGHT;
const GUID& Sca = SENSOR_CATEGORY_SCANNER;
using V = TFakeValue;
#define KEY(k) #k, k

const std::vector<TFieldRow> fieldRows {
    { KEY(SENSOR_DATA_TYPE_LATITUDE_DEGREES), Loc, "Latitude", false, "\u00B0", V::R8(48.8584),
        48.8584 },
    { KEY(SENSOR_DATA_TYPE_LONGITUDE_DEGREES), Loc, "Longitude", false, "\u00B0", V::R8(-2.2945),
        -2.2945 },
    { KEY(SENSOR_DATA_TYPE_ERROR_RADIUS_METERS), Loc, "ErrorRadius", false, "m", V::R8(12.5),
        12.5 },
    { KEY(SENSOR_DATA_TYPE_ALTITUDE_SEALEVEL_METERS), Loc, "Altitude", false, "m", V::R8(35.0),
        35.0 },
    { KEY(SENSOR_DATA_TYPE_SPEED_KNOTS), Loc, "Speed", false, "m/s", V::R8(10.0), 5.144444444444 },
    { KEY(SENSOR_DATA_TYPE_TRUE_HEADING_DEGREES), Loc, "TrueHeading", false, "\u00B0", V::R8(90),
        90 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_DEGREES), Loc, "MagneticHeading", false, "\u00B0",
        V::R8(91.5), 91.5 },
    { KEY(SENSOR_DATA_TYPE_ADDRESS1), Loc, "Address1", false, "",
        V::Text16(L"1 rue de l'\u00C9t\u00E9"), 0, "1 rue de l'\u00C9t\u00E9" },
    { KEY(SENSOR_DATA_TYPE_ADDRESS2), Loc, "Address2", false, "", V::Text16(L"B\u00E2t. 2"), 0,
        "B\u00E2t. 2" },
    { KEY(SENSOR_DATA_TYPE_CITY), Loc, "City", false, "", V::Text16(L"Paris"), 0, "Paris" },
    { KEY(SENSOR_DATA_TYPE_STATE_PROVINCE), Loc, "StateProvince", false, "",
        V::Text16(L"\u00CEle-de-France"), 0, "\u00CEle-de-France" },
    { KEY(SENSOR_DATA_TYPE_POSTALCODE), Loc, "PostalCode", false, "", V::Text16(L"75007"), 0,
        "75007" },
    { KEY(SENSOR_DATA_TYPE_COUNTRY_REGION), Loc, "CountryRegion", false, "", V::Text16(L"FR"), 0,
        "FR" },
    { KEY(SENSOR_DATA_TYPE_ALTITUDE_ELLIPSOID_METERS), Loc, "AltitudeEllipsoid", true, "m",
        V::R8(80.25), 80.25 },
    { KEY(SENSOR_DATA_TYPE_ALTITUDE_SEALEVEL_ERROR_METERS), Loc, "AltitudeError", true, "m",
        V::R8(3.0), 3.0 },
    { KEY(SENSOR_DATA_TYPE_ALTITUDE_ELLIPSOID_ERROR_METERS), Loc, "AltitudeEllipsoidError", true,
        "m", V::R8(4.0), 4.0 },
    { KEY(SENSOR_DATA_TYPE_GEOIDAL_SEPARATION), Loc, "GeoidalSeparation", true, "m", V::R8(45.1),
        45.1 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_VARIATION), Loc, "MagneticVariation", true, "\u00B0",
        V::R8(-1.5), -1.5 },
    { KEY(SENSOR_DATA_TYPE_FIX_QUALITY), Loc, "FixQuality", true, "", V::I4(2), 2 },
    { KEY(SENSOR_DATA_TYPE_FIX_TYPE), Loc, "FixType", true, "", V::I4(1), 1 },
    { KEY(SENSOR_DATA_TYPE_POSITION_DILUTION_OF_PRECISION), Loc, "PositionDilutionOfPrecision",
        true, "", V::R8(1.8), 1.8 },
    { KEY(SENSOR_DATA_TYPE_HORIZONAL_DILUTION_OF_PRECISION), Loc, "HorizontalDilutionOfPrecision",
        true, "", V::R8(0.9), 0.9 },
    { KEY(SENSOR_DATA_TYPE_VERTICAL_DILUTION_OF_PRECISION), Loc, "VerticalDilutionOfPrecision",
        true, "", V::R8(1.5), 1.5 },
    { KEY(SENSOR_DATA_TYPE_SATELLITES_USED_COUNT), Loc, "SatellitesUsed", true, "", V::I4(7), 7 },
    { KEY(SENSOR_DATA_TYPE_SATELLITES_IN_VIEW), Loc, "SatellitesInView", true, "", V::I4(11), 11 },
    { KEY(SENSOR_DATA_TYPE_DGPS_DATA_AGE), Loc, "DgpsDataAge", true, "s", V::R8(2.0), 2.0 },
    { KEY(SENSOR_DATA_TYPE_NMEA_SENTENCE), Loc, "NmeaSentence", true, "", V::Text16(L"$GPGGA,1*4F"),
        0, "$GPGGA,1*4F" },

    { KEY(SENSOR_DATA_TYPE_TEMPERATURE_CELSIUS), Env, "Temperature", false, "\u00B0C", V::R8(21.5),
        21.5 },
    { KEY(SENSOR_DATA_TYPE_ATMOSPHERIC_PRESSURE_BAR), Env, "Pressure", false, "Pa", V::R8(1.01325),
        101325 },
    { KEY(SENSOR_DATA_TYPE_RELATIVE_HUMIDITY_PERCENT), Env, "Humidity", false, "%", V::R8(40.5),
        40.5 },
    // Anticlockwise from north, as Windows gives it, to a heading: 90° anticlockwise is west.
    { KEY(SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE), Env, "WindDirection", false,
        "\u00B0", V::R8(90), 270 },
    { KEY(SENSOR_DATA_TYPE_WIND_SPEED_METERS_PER_SECOND), Env, "WindSpeed", false, "m/s",
        V::R8(3.5), 3.5 },

    { KEY(SENSOR_DATA_TYPE_ACCELERATION_X_G), Mot, "AccelerationX", false, "g", V::R8(0.01), 0.01 },
    { KEY(SENSOR_DATA_TYPE_ACCELERATION_Y_G), Mot, "AccelerationY", false, "g", V::R8(-0.02),
        -0.02 },
    // Lying flat, screen up: -1 g on Z, as a device lying so reads on Linux (tests/devices/tablet).
    { KEY(SENSOR_DATA_TYPE_ACCELERATION_Z_G), Mot, "AccelerationZ", false, "g", V::R8(-1.0), -1.0 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_X_DEGREES_PER_SECOND), Mot, "AngleAccelX", false,
        "\u00B0/s", V::R8(1.5), 1.5 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_Y_DEGREES_PER_SECOND), Mot, "AngleAccelY", false,
        "\u00B0/s", V::R8(-2.5), -2.5 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_Z_DEGREES_PER_SECOND), Mot, "AngleAccelZ", false,
        "\u00B0/s", V::R8(0.5), 0.5 },
    { KEY(SENSOR_DATA_TYPE_SPEED_METERS_PER_SECOND), Mot, "Speed", false, "m/s", V::R8(1.25),
        1.25 },
    { KEY(SENSOR_DATA_TYPE_MOTION_STATE), Mot, "Motion", false, "", V::Bool(true), 1 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_X_DEGREES_PER_SECOND_SQUARED), Mot,
        "AngularAccelerationX", true, "\u00B0/s\u00B2", V::R8(4), 4 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_Y_DEGREES_PER_SECOND_SQUARED), Mot,
        "AngularAccelerationY", true, "\u00B0/s\u00B2", V::R8(5), 5 },
    { KEY(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_Z_DEGREES_PER_SECOND_SQUARED), Mot,
        "AngularAccelerationZ", true, "\u00B0/s\u00B2", V::R8(6), 6 },

    { KEY(SENSOR_DATA_TYPE_TILT_X_DEGREES), Ori, "TiltX", false, "\u00B0", V::R4(10.5f), 10.5 },
    { KEY(SENSOR_DATA_TYPE_TILT_Y_DEGREES), Ori, "TiltY", false, "\u00B0", V::R4(-20.25f), -20.25 },
    { KEY(SENSOR_DATA_TYPE_TILT_Z_DEGREES), Ori, "TiltZ", false, "\u00B0", V::R4(180), 180 },
    { KEY(SENSOR_DATA_TYPE_DISTANCE_X_METERS), Ori, "DistanceX", false, "m", V::R4(0.5f), 0.5 },
    { KEY(SENSOR_DATA_TYPE_DISTANCE_Y_METERS), Ori, "DistanceY", false, "m", V::R4(1.5f), 1.5 },
    { KEY(SENSOR_DATA_TYPE_DISTANCE_Z_METERS), Ori, "DistanceZ", false, "m", V::R4(2.5f), 2.5 },
    // 1 mG = 0.1 µT.
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_X_MILLIGAUSS), Ori, "HeadingX", false, "\u00B5T",
        V::R8(215.0), 21.5 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_Y_MILLIGAUSS), Ori, "HeadingY", false, "\u00B5T",
        V::R8(-48.0), -4.8 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_Z_MILLIGAUSS), Ori, "HeadingZ", false, "\u00B5T",
        V::R8(-420.0), -42.0 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_MAGNETIC_NORTH_DEGREES), Ori, "MagHeading", false,
        "\u00B0", V::R8(12), 12 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_TRUE_NORTH_DEGREES), Ori, "TrueHeading", false,
        "\u00B0", V::R8(13), 13 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_COMPENSATED_MAGNETIC_NORTH_DEGREES), Ori,
        "CompMagHeading", false, "\u00B0", V::R8(14), 14 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_COMPENSATED_TRUE_NORTH_DEGREES), Ori, "CompTrueHeading",
        false, "\u00B0", V::R8(15), 15 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_X_DEGREES), Ori, "MagneticHeadingX", true, "\u00B0",
        V::R8(1), 1 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_Y_DEGREES), Ori, "MagneticHeadingY", true, "\u00B0",
        V::R8(2), 2 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_Z_DEGREES), Ori, "MagneticHeadingZ", true, "\u00B0",
        V::R8(3), 3 },
    { KEY(SENSOR_DATA_TYPE_QUADRANT_ANGLE_DEGREES), Ori, "QuadrantAngle", true, "\u00B0", V::R8(45),
        45 },
    { KEY(SENSOR_DATA_TYPE_SIMPLE_DEVICE_ORIENTATION), Ori, "SimpleOrientation", true, "",
        V::UI4(2), 2 },
    { KEY(SENSOR_DATA_TYPE_MAGNETOMETER_ACCURACY), Ori, "MagnetometerAccuracy", true, "", V::UI4(3),
        3 },

    { KEY(SENSOR_DATA_TYPE_BOOLEAN_SWITCH_STATE), Mec, "SwitchState", false, "", V::Bool(true), 1 },
    { KEY(SENSOR_DATA_TYPE_BOOLEAN_SWITCH_ARRAY_STATES), Mec, "SwitchArrayState", false, "",
        V::UI4(0x5), 5 },
    { KEY(SENSOR_DATA_TYPE_MULTIVALUE_SWITCH_STATE), Mec, "MultiValueState", false, "", V::R8(3),
        3 },
    { KEY(SENSOR_DATA_TYPE_FORCE_NEWTONS), Mec, "Force", false, "N", V::R8(9.81), 9.81 },
    { KEY(SENSOR_DATA_TYPE_ABSOLUTE_PRESSURE_PASCAL), Mec, "AbsPressure", false, "Pa",
        V::R8(101000), 101000 },
    { KEY(SENSOR_DATA_TYPE_GAUGE_PRESSURE_PASCAL), Mec, "GaugePressure", false, "Pa", V::R8(2000),
        2000 },
    { KEY(SENSOR_DATA_TYPE_STRAIN), Mec, "Strain", false, "", V::R8(0.001), 0.001 },
    { KEY(SENSOR_DATA_TYPE_WEIGHT_KILOGRAMS), Mec, "Weight", false, "kg", V::R8(72.4), 72.4 },

    { KEY(SENSOR_DATA_TYPE_CAPACITANCE_FARAD), Ele, "Capacitance", false, "F", V::R8(1e-6), 1e-6 },
    { KEY(SENSOR_DATA_TYPE_RESISTANCE_OHMS), Ele, "Resistance", false, "\u03A9", V::R8(470), 470 },
    { KEY(SENSOR_DATA_TYPE_INDUCTANCE_HENRY), Ele, "Inductance", false, "H", V::R8(0.002), 0.002 },
    { KEY(SENSOR_DATA_TYPE_CURRENT_AMPS), Ele, "Current", false, "A", V::R8(0.25), 0.25 },
    { KEY(SENSOR_DATA_TYPE_VOLTAGE_VOLTS), Ele, "Voltage", false, "V", V::R8(12.1), 12.1 },
    { KEY(SENSOR_DATA_TYPE_ELECTRICAL_POWER_WATTS), Ele, "Power", false, "W", V::R8(3.3), 3.3 },
    { KEY(SENSOR_DATA_TYPE_ELECTRICAL_PERCENT_OF_RANGE), Ele, "PercentOfRange", true, "%",
        V::R8(55), 55 },
    { KEY(SENSOR_DATA_TYPE_ELECTRICAL_FREQUENCY_HERTZ), Ele, "Frequency", true, "Hz", V::R8(50),
        50 },

    { KEY(SENSOR_DATA_TYPE_HUMAN_PRESENCE), Bio, "HumanPresence", false, "", V::Bool(false), 0 },
    { KEY(SENSOR_DATA_TYPE_HUMAN_PROXIMITY_METERS), Bio, "HumanProximity", false, "m", V::R8(0.6),
        0.6 },
    { KEY(SENSOR_DATA_TYPE_TOUCH_STATE), Bio, "Touch", false, "", V::Bool(true), 1 },

    { KEY(SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX), Lig, "Lux", false, "lx", V::R4(320.5f), 320.5 },
    { KEY(SENSOR_DATA_TYPE_LIGHT_TEMPERATURE_KELVIN), Lig, "Temperature", false, "K", V::R4(6500),
        6500 },
    { KEY(SENSOR_DATA_TYPE_LIGHT_CHROMACITY), Lig, "Chromacity", false, "",
        V::Floats({ 0.3125F, 0.328125F }), 0.3125 },

    // The Windows 10 vocabulary (<sensorsdef.h>), onto the same properties and units.
    { KEY(PKEY_SensorData_AccelerationX_Gs), Mot, "AccelerationX", false, "g", V::R4(0.25F), 0.25 },
    { KEY(PKEY_SensorData_AccelerationY_Gs), Mot, "AccelerationY", false, "g", V::R4(-0.5F), -0.5 },
    { KEY(PKEY_SensorData_AccelerationZ_Gs), Mot, "AccelerationZ", false, "g", V::R4(-1), -1 },
    { KEY(PKEY_SensorData_LinearAccelerationX_Gs), Mot, "AccelerationX", false, "g", V::R4(0.125F),
        0.125 },
    { KEY(PKEY_SensorData_LinearAccelerationY_Gs), Mot, "AccelerationY", false, "g", V::R4(2), 2 },
    { KEY(PKEY_SensorData_LinearAccelerationZ_Gs), Mot, "AccelerationZ", false, "g", V::R4(3), 3 },
    { KEY(PKEY_SensorData_AngularVelocityX_DegreesPerSecond), Mot, "AngleAccelX", false, "\u00B0/s",
        V::R4(1.5F), 1.5 },
    { KEY(PKEY_SensorData_AngularVelocityY_DegreesPerSecond), Mot, "AngleAccelY", false, "\u00B0/s",
        V::R4(-2.5F), -2.5 },
    { KEY(PKEY_SensorData_AngularVelocityZ_DegreesPerSecond), Mot, "AngleAccelZ", false, "\u00B0/s",
        V::R4(0.5F), 0.5 },
    { KEY(PKEY_SensorData_PedometerStepCount), Mot, "Steps", true, "", V::UI4(4212), 4212 },
    { KEY(PKEY_SensorData_MagneticFieldStrengthX_Microteslas), Ori, "HeadingX", false, "\u00B5T",
        V::R4(21.5F), 21.5 },
    { KEY(PKEY_SensorData_MagneticFieldStrengthY_Microteslas), Ori, "HeadingY", false, "\u00B5T",
        V::R4(-4.75F), -4.75 },
    { KEY(PKEY_SensorData_MagneticFieldStrengthZ_Microteslas), Ori, "HeadingZ", false, "\u00B5T",
        V::R4(-42), -42 },
    { KEY(PKEY_SensorData_MagnetometerAccuracy), Ori, "MagnetometerAccuracy", true, "", V::UI4(2),
        2 },
    { KEY(PKEY_SensorData_QuaternionW), Ori, "QuaternionW", true, "", V::R4(0.5F), 0.5 },
    { KEY(PKEY_SensorData_QuaternionX), Ori, "QuaternionX", true, "", V::R4(-0.5F), -0.5 },
    { KEY(PKEY_SensorData_QuaternionY), Ori, "QuaternionY", true, "", V::R4(0.25F), 0.25 },
    { KEY(PKEY_SensorData_QuaternionZ), Ori, "QuaternionZ", true, "", V::R4(0.75F), 0.75 },
    { KEY(PKEY_SensorData_ProximityDistanceMillimeters), Bio, "HumanProximity", false, "m",
        V::UI4(250), 0.25 },
    { KEY(PKEY_SensorData_ProximityDetection), Bio, "ProximityDetected", true, "", V::Bool(true),
        1 },
    { KEY(PKEY_SensorData_Temperature_Celsius), Env, "Temperature", false, "\u00B0C", V::R4(21.5F),
        21.5 },
    { KEY(PKEY_SensorData_AtmosphericPressure_Bars), Env, "Pressure", false, "Pa", V::R4(1.0F),
        100000 },
    { KEY(PKEY_SensorData_RelativeHumidity_Percent), Env, "Humidity", false, "%", V::R4(40.5F),
        40.5 },
    { KEY(PKEY_SensorData_LightLevel_Lux), Lig, "Lux", false, "lx", V::R4(320.5F), 320.5 },
    { KEY(PKEY_SensorData_LightTemperature_Kelvins), Lig, "Temperature", false, "K", V::R4(6500),
        6500 },
    { KEY(PKEY_SensorData_LightChromaticityX), Lig, "Chromacity", false, "", V::R4(0.3125F),
        0.3125 },
    { KEY(PKEY_SensorData_LightChromaticityY), Lig, "ChromaticityY", true, "", V::R4(0.328125F),
        0.328125 },

    // A 40-bit tag id, as ten hexadecimal digits.
    { KEY(SENSOR_DATA_TYPE_RFID_TAG_40_BIT), Sca, "RFIDTag", false, "", V::UI8(0x12AB34CD56ULL), 0,
        "12AB34CD56" },

    // Fields on a sensor of another kind are its extra readings, by names of their own.
    { KEY(SENSOR_DATA_TYPE_TEMPERATURE_CELSIUS), Lig, "AmbientTemperature", true, "\u00B0C",
        V::R8(30), 30 },
    { KEY(SENSOR_DATA_TYPE_LIGHT_TEMPERATURE_KELVIN), Env, "ColorTemperature", true, "K",
        V::R8(5000), 5000 },
    { KEY(SENSOR_DATA_TYPE_SPEED_KNOTS), Mot, "SpeedOverGround", true, "m/s", V::R8(1),
        0.514444444444 },
    { KEY(SENSOR_DATA_TYPE_SPEED_METERS_PER_SECOND), Loc, "MotionSpeed", true, "m/s", V::R8(2), 2 },
    { KEY(SENSOR_DATA_TYPE_TRUE_HEADING_DEGREES), Ori, "TrueCourse", true, "\u00B0", V::R8(1), 1 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_DEGREES), Ori, "MagneticCourse", true, "\u00B0",
        V::R8(2), 2 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_HEADING_TRUE_NORTH_DEGREES), Loc, "CompassTrueHeading", true,
        "\u00B0", V::R8(3), 3 },
    { KEY(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_X_MILLIGAUSS), Mot, "MagneticFieldX", true,
        "\u00B5T", V::R8(10), 1 },
    { KEY(SENSOR_DATA_TYPE_ACCELERATION_X_G), Ori, "AccelerationX", true, "g", V::R8(0.5), 0.5 },
    { KEY(SENSOR_DATA_TYPE_VOLTAGE_VOLTS), Sca, "Voltage", true, "V", V::R8(5), 5 },
    { KEY(SENSOR_DATA_TYPE_CITY), Ele, "City", true, "", V::Text16(L"Oslo"), 0, "Oslo" },
};
#undef KEY

// How many readings one field gives: one, or one per value of a vector (chromaticity's x, y).
std::size_t readingsOf(const PROPERTYKEY& key)
{
    const auto rows = Windows::DataFieldRows();
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [&key](const auto& row) { return *row.Key == key; }));
}

void fieldCase(const TFieldRow& row)
{
    const std::vector<TLine> lines
        = readOne(withFields(row.Category, typeOf(row.Category), { { row.Key, row.Given } }));
    EXPECT_EQ(lines.size(), readingsOf(row.Key));
    if (lines.empty())
        return;
    const TLine& line = lines.front();
    EXPECT_EQ(line.Name, std::string(row.Line));
    EXPECT_EQ(line.Extra, row.Extra);
    EXPECT_EQ(line.Unit, std::string(row.Unit));
    EXPECT_EQ(statusOf(line.Reading), std::string("ok"));
    EXPECT_EQ(line.Reading.IsText, row.Text != nullptr);
    if (row.Text != nullptr)
        EXPECT_EQ(line.Reading.Text, std::string(row.Text));
    else if (!closeTo(line.Reading.Value, row.Value))
        Fail(__FILE__, __LINE__, Mismatch("value", line.Reading.Value, row.Value));
}

// How one field reads when its value arrives as `Given`.
struct TVariantRow {
    const char* Name;
    PROPERTYKEY Key;
    GUID Category;
    TFakeValue Given;
    const char* Status;
    double Value = 0; // where Ok and not Text
    const char* Text = nullptr; // the text where Ok, the reason otherwise
};

const TFakeValue vectorOfBytes = TFakeValue::Other(VT_VECTOR | VT_UI1);

const std::vector<TVariantRow> variantRows {
    { "VT_R8", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::R8(0.125), "ok", 0.125 },
    { "VT_R4", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::R4(0.5f), "ok", 0.5 },
    { "VT_I4 below zero", SENSOR_DATA_TYPE_TEMPERATURE_CELSIUS, Env, V::I4(-40), "ok", -40 },
    { "VT_UI4 above 2^31", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::UI4(4000000000U), "ok", 4e9 },
    { "VT_I8", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::I8(-5000000000LL), "ok", -5e9 },
    { "VT_UI8 above 2^63", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::UI8(1ULL << 63U), "ok",
        9223372036854775808.0 },
    { "VT_BOOL true", SENSOR_DATA_TYPE_HUMAN_PRESENCE, Bio, V::Bool(true), "ok", 1 },
    { "VT_BOOL false", SENSOR_DATA_TYPE_HUMAN_PRESENCE, Bio, V::Bool(false), "ok", 0 },
    { "VT_I4 converted (mG to uT)", SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_Z_MILLIGAUSS, Ori,
        V::I4(-435), "ok", -43.5 },
    { "VT_LPWSTR for a number", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::Text16(L"12"),
        "unavailable", 0, "a value of type VT_LPWSTR, not a number" },
    { "VT_EMPTY for a number", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::Empty(), "no data", 0,
        "the sensor's report holds no value for it" },
    { "VT_VECTOR | VT_UI1 of VT_R4 values", SENSOR_DATA_TYPE_LIGHT_CHROMACITY, Lig,
        V::Floats({ 0.4375F, 0.25F }), "ok", 0.4375 },
    { "an empty vector of bytes", SENSOR_DATA_TYPE_LIGHT_CHROMACITY, Lig, vectorOfBytes,
        "invalid value", 0, "a vector of 0 bytes, which holds no VT_R4 value 1" },
    { "a vector of 6 bytes", SENSOR_DATA_TYPE_LIGHT_CHROMACITY, Lig, V::Packed("abcdef"),
        "invalid value", 0, "a vector of 6 bytes, which holds no VT_R4 value 1" },
    { "a vector of other values for a number", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig,
        V::Other(VT_VECTOR | VT_UI4), "unavailable", 0,
        "a value of variant type 0x1013, not a number" },
    { "wind from the north", SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE, Env, V::R4(0),
        "ok", 0 },
    { "wind 10 degrees anticlockwise", SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE, Env,
        V::R8(10), "ok", 350 },
    { "wind -90 degrees anticlockwise", SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE, Env,
        V::I4(-90), "ok", 90 },
    { "wind 450 degrees anticlockwise", SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE, Env,
        V::R8(450), "ok", 270 },
    { "VT_R8 NaN", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::R8(NaN), "invalid value", 0,
        "not a finite number" },
    { "VT_R4 infinity", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig,
        V::R4(std::numeric_limits<float>::infinity()), "invalid value", 0, "not a finite number" },
    { "VT_R8 -0", SENSOR_DATA_TYPE_ACCELERATION_X_G, Mot, V::R8(-0.0), "ok", 0 },
    { "VT_LPWSTR for a text, UTF-16 to UTF-8", SENSOR_DATA_TYPE_CITY, Loc,
        V::Text16(L"M\u00FCnchen \U0001F600"), "ok", 0, "M\u00FCnchen \U0001F600" },
    { "VT_LPWSTR, empty", SENSOR_DATA_TYPE_CITY, Loc, V::Text16(L""), "ok", 0, "" },
    { "VT_UI4 for a text", SENSOR_DATA_TYPE_POSTALCODE, Loc, V::UI4(75007), "ok", 0, "75007" },
    { "VT_I8 for a text", SENSOR_DATA_TYPE_POSTALCODE, Loc, V::I8(-12), "ok", 0, "-12" },
    { "VT_UI8 for a text", SENSOR_DATA_TYPE_POSTALCODE, Loc, V::UI8(18446744073709551615ULL), "ok",
        0, "18446744073709551615" },
    { "VT_R8 for a text", SENSOR_DATA_TYPE_CITY, Loc, V::R8(1.5), "unavailable", 0,
        "a value of type VT_R8, not a text" },
    { "VT_BOOL for a text", SENSOR_DATA_TYPE_CITY, Loc, V::Bool(true), "unavailable", 0,
        "a value of type VT_BOOL, not a text" },
    { "VT_EMPTY for a text", SENSOR_DATA_TYPE_CITY, Loc, V::Empty(), "no data", 0,
        "the sensor's report holds no value for it" },
    { "tag id as VT_LPWSTR", SENSOR_DATA_TYPE_RFID_TAG_40_BIT, Sca, V::Text16(L"E2003412"), "ok", 0,
        "E2003412" },
    { "tag id as VT_I4", SENSOR_DATA_TYPE_RFID_TAG_40_BIT, Sca, V::I4(255), "ok", 0, "00000000FF" },
    { "tag id below zero", SENSOR_DATA_TYPE_RFID_TAG_40_BIT, Sca, V::I4(-1), "unavailable", 0,
        "a value of type VT_I4, not a tag id" },
    { "tag id as VT_R8", SENSOR_DATA_TYPE_RFID_TAG_40_BIT, Sca, V::R8(1), "unavailable", 0,
        "a value of type VT_R8, not a tag id" },
    { "GetSensorValue: E_ACCESSDENIED", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig,
        V::Failing(E_ACCESSDENIED), "permission denied", 0,
        "GetSensorValue: access denied (0x80070005)" },
    { "GetSensorValue: E_FAIL", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig, V::Failing(E_FAIL),
        "unavailable", 0, "GetSensorValue: 0x80004005" },
    { "GetSensorValue: ERROR_NOT_FOUND", SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, Lig,
        V::Failing(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), "no data", 0,
        "not in the sensor's report" },
};

void variantCase(const TVariantRow& row)
{
    const std::vector<TLine> lines
        = readOne(withFields(row.Category, typeOf(row.Category), { { row.Key, row.Given } }));
    EXPECT_EQ(lines.size(), readingsOf(row.Key));
    if (lines.empty())
        return;
    const TReading& r = lines.front().Reading;
    EXPECT_EQ(statusOf(r), std::string(row.Status));
    if (!r.Ok()) {
        EXPECT_EQ(r.Reason, std::string(row.Text));
    } else if (row.Text != nullptr) {
        EXPECT_TRUE(r.IsText);
        EXPECT_EQ(r.Text, std::string(row.Text));
    } else {
        EXPECT_TRUE(!r.IsText);
        EXPECT_EQ(r.Value, row.Value);
        EXPECT_EQ(std::signbit(r.Value), std::signbit(row.Value));
    }
    EXPECT_EQ(LiveFakeObjects(), 0L);
}

// How every field of a sensor reads when GetData answers `result`.
struct TDataFailureRow {
    const char* Name;
    HRESULT Result;
    const char* Status;
    const char* Reason;
};

const std::vector<TDataFailureRow> dataFailureRows {
    { "E_ACCESSDENIED", E_ACCESSDENIED, "permission denied",
        "GetData: access denied (0x80070005)" },
    { "device not connected", HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), "device gone",
        "GetData: the sensor is gone (0x8007048F)" },
    { "device does not exist", HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST), "device gone",
        "GetData: the sensor is gone (0x80070037)" },
    { "object disconnected", RPC_E_DISCONNECTED, "device gone",
        "GetData: the sensor is gone (0x80010108)" },
    { "no data yet", HRESULT_FROM_WIN32(ERROR_NO_DATA), "no data",
        "GetData: no data yet (0x800700E8)" },
    { "E_FAIL", E_FAIL, "unavailable", "GetData: 0x80004005" },
};

void dataFailureCase(const TDataFailureRow& row)
{
    TFakeSensorSpec s = withFields(SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_GPS,
        { { SENSOR_DATA_TYPE_LATITUDE_DEGREES, V::R8(1) },
            { SENSOR_DATA_TYPE_CITY, V::Text16(L"x") }, { SENSOR_DATA_TYPE_FIX_TYPE, V::I4(1) } });
    s.DataResult = row.Result;
    const std::vector<TLine> lines = readOne(s);
    EXPECT_EQ(lines.size(), 3U);
    for (const TLine& line : lines) {
        EXPECT_EQ(statusOf(line.Reading), std::string(row.Status));
        EXPECT_EQ(line.Reading.Reason, std::string(row.Reason));
        // A text field's failure still says it is a text, for machines.
        EXPECT_EQ(line.Reading.IsText, line.Name == "City");
    }
    EXPECT_EQ(LiveFakeObjects(), 0L);
}

std::string namesOf(const std::vector<TLine>& lines)
{
    std::string names;
    for (const TLine& line : lines)
        names.append(names.empty() ? "" : " ").append(line.Name).append(line.Extra ? "*" : "");
    return names;
}

std::vector<TTestCase> readingCases()
{
    return {
        { "every row of the data field table is tested above",
            [] {
                std::size_t untested = 0;
                for (const auto& row : Windows::DataFieldRows()) {
                    const bool tested = std::any_of(fieldRows.begin(), fieldRows.end(),
                        [&row](const TFieldRow& f) { return f.Key == *row.Key; });
                    if (!tested) {
                        ++untested;
                        Fail(__FILE__, __LINE__, "untested row " + std::string(row.Name));
                    }
                }
                EXPECT_EQ(untested, 0U);
            } },
        { "extra reading names: one quantity each, none a property name of another kind",
            [] {
                // A name two rows share (the Windows 7 and the Windows 10 key of a quantity)
                // names one reading: the same kind, property and unit.
                std::map<std::string_view, const Windows::TDataFieldRow*> names;
                for (const auto& row : Windows::DataFieldRows()) {
                    const auto [first, fresh] = names.emplace(row.Name, &row);
                    if (!fresh
                        && (first->second->Category != row.Category
                            || first->second->Property != row.Property
                            || first->second->Unit != row.Unit))
                        Fail(__FILE__, __LINE__, std::string(row.Name) + " names two quantities");
                    for (int c = 0; c < SensorCategoryCount; ++c) {
                        const auto category = static_cast<TSensorCategory>(c);
                        if (category == row.Category)
                            continue;
                        const TEnumInfo& properties = *SensorClassOf(category).Properties;
                        for (std::string_view property : properties.Values) {
                            if (property == row.Name)
                                Fail(__FILE__, __LINE__,
                                    std::string(row.Name) + " is a property of "
                                        + std::string(GetEnumName(category)));
                        }
                    }
                }
            } },
        { "properties in their kind's order, then extras in the table's; repeats and unknown keys "
          "left out",
            [] {
                const std::vector<TLine> lines = readOne(withFields(SENSOR_CATEGORY_LOCATION,
                    SENSOR_TYPE_LOCATION_GPS,
                    { { SENSOR_DATA_TYPE_TIMESTAMP, V::R8(1) },
                        { SENSOR_DATA_TYPE_SATELLITES_USED_COUNT, V::I4(5) },
                        { SENSOR_DATA_TYPE_CITY, V::Text16(L"Rome") },
                        { SENSOR_DATA_TYPE_LONGITUDE_DEGREES, V::R8(12.5) },
                        { SENSOR_DATA_TYPE_CUSTOM_VALUE1, V::R8(1) },
                        { SENSOR_DATA_TYPE_FIX_QUALITY, V::I4(1) },
                        { SENSOR_DATA_TYPE_LATITUDE_DEGREES, V::R8(41.9) },
                        { SENSOR_DATA_TYPE_LONGITUDE_DEGREES, V::R8(12.5) },
                        { SENSOR_DATA_TYPE_SATELLITES_USED_PRNS, V::Other(VT_VECTOR | VT_UI4) } }));
                EXPECT_EQ(namesOf(lines),
                    std::string("Latitude Longitude City FixQuality* SatellitesUsed*"));
            } },
        { "one field failing leaves its neighbours alone",
            [] {
                const std::vector<TLine> lines = readOne(withFields(SENSOR_CATEGORY_LIGHT,
                    SENSOR_TYPE_AMBIENT_LIGHT,
                    { { SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, V::R4(100) },
                        { SENSOR_DATA_TYPE_LIGHT_TEMPERATURE_KELVIN, V::Failing(E_ACCESSDENIED) },
                        { SENSOR_DATA_TYPE_LIGHT_CHROMACITY, vectorOfBytes } }));
                EXPECT_EQ(namesOf(lines), std::string("Lux Temperature Chromacity ChromaticityY*"));
                if (lines.size() != 4)
                    return;
                EXPECT_EQ(statusOf(lines[0].Reading), std::string("ok"));
                EXPECT_EQ(lines[0].Reading.Value, 100.0);
                EXPECT_EQ(statusOf(lines[1].Reading), std::string("permission denied"));
                EXPECT_EQ(statusOf(lines[2].Reading), std::string("invalid value"));
                EXPECT_EQ(statusOf(lines[3].Reading), std::string("invalid value"));
            } },
        { "a sensor that will not list its fields is read for those of its type",
            [] {
                TFakeSensorSpec s = withFields(SENSOR_CATEGORY_LOCATION, SENSOR_TYPE_LOCATION_GPS,
                    { { SENSOR_DATA_TYPE_LATITUDE_DEGREES, V::R8(1) } });
                s.FieldsResult = E_ACCESSDENIED;
                s.DataResult = E_ACCESSDENIED;
                std::vector<TLine> lines = readOne(s);
                EXPECT_EQ(namesOf(lines), std::string("Latitude Longitude ErrorRadius"));
                for (const TLine& line : lines)
                    EXPECT_EQ(statusOf(line.Reading), std::string("permission denied"));

                s = withFields(SENSOR_CATEGORY_MOTION, SENSOR_TYPE_GYROMETER_2D, {});
                s.FieldsResult = E_FAIL;
                EXPECT_EQ(namesOf(readOne(s)), std::string("AngleAccelX AngleAccelY"));
                s = withFields(SENSOR_CATEGORY_ELECTRICAL, SENSOR_TYPE_POTENTIOMETER, {});
                s.FieldsResult = E_FAIL;
                EXPECT_EQ(namesOf(readOne(s)), std::string("PercentOfRange*"));
                s = withFields(SENSOR_CATEGORY_MOTION, VendorGuid, {});
                s.FieldsResult = E_ACCESSDENIED;
                EXPECT_EQ(namesOf(readOne(s)), std::string());
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "a sensor held after the source closed reads unavailable, its COM objects released",
            [] {
                const TSensorArray sensors = openWith({ S_OK,
                    { withFields(SENSOR_CATEGORY_LIGHT, SENSOR_TYPE_AMBIENT_LIGHT,
                        { { SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, V::R8(5) } }) } });
                EXPECT_EQ(LiveFakeObjects(), 0L);
                EXPECT_EQ(sensors.size(), 1U);
                if (sensors.empty())
                    return;
                const TReading r = sensors.front()->Read(
                    static_cast<std::uint8_t>(TCustomLightSensor::TProperty::Lux));
                EXPECT_EQ(statusOf(r), std::string("unavailable"));
                EXPECT_EQ(r.Reason, std::string("the sensor manager is switched off"));
            } },
        { "one data report per reading of a sensor: X, Y and Z of one report",
            [] {
                TFakeSensorSpec s = withFields(SENSOR_CATEGORY_MOTION, SENSOR_TYPE_ACCELEROMETER_3D,
                    { { SENSOR_DATA_TYPE_ACCELERATION_X_G, V::R8(0) },
                        { SENSOR_DATA_TYPE_ACCELERATION_Y_G, V::R8(0) },
                        { SENSOR_DATA_TYPE_ACCELERATION_Z_G, V::R8(0) } });
                // The device turns between reports: each report's values are its number.
                for (int report = 1; report <= 3; ++report) {
                    s.Reports.push_back({});
                    for (const TFakeField& f : s.Fields)
                        s.Reports.back().push_back({ f.Key, V::R8(report) });
                }
                s.DataCalls = std::make_shared<long>(0);
                Windows::TSensorApiSource source([&s](ISensorManager** manager) {
                    *manager = CreateFakeSensorManager({ S_OK, { s } });
                    return S_OK;
                });
                TSensorArray sensors;
                source.Open(sensors);
                EXPECT_EQ(sensors.size(), 1U);
                if (sensors.size() != 1)
                    return;
                for (double report = 1; report <= 2; ++report) {
                    for (const TLine& line : linesOf(*sensors.front()))
                        EXPECT_EQ(line.Reading.Value, report);
                }
                EXPECT_EQ(*s.DataCalls, 2L);
                // A property read again starts the next report.
                EXPECT_EQ(sensors.front()->Read(2).Value, 3.0);
                EXPECT_EQ(sensors.front()->Read(2).Value, 3.0);
                EXPECT_EQ(*s.DataCalls, 4L);
                source.Close();
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "a sensor whose fields are all unknown is read for those of its type",
            [] {
                TFakeSensorSpec s = withFields(SENSOR_CATEGORY_ORIENTATION, Magnetometer3D,
                    { { SENSOR_DATA_TYPE_CUSTOM_VALUE1, V::R8(1) }, { win10(999), V::R8(2) } });
                EXPECT_EQ(
                    namesOf(readOne(s)), std::string("HeadingX HeadingY HeadingZ MagHeading"));
                s = withFields(
                    SENSOR_CATEGORY_ENVIRONMENTAL, SENSOR_TYPE_ENVIRONMENTAL_HUMIDITY, {});
                EXPECT_EQ(namesOf(readOne(s)), std::string("Humidity"));
                EXPECT_EQ(LiveFakeObjects(), 0L);
            } },
        { "the Windows 7 and the Windows 10 key of one quantity give one reading",
            [] {
                const std::vector<TLine> lines = readOne(withFields(SENSOR_CATEGORY_LIGHT,
                    SENSOR_TYPE_AMBIENT_LIGHT,
                    { { SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, V::R4(10) }, { win10(60), V::R4(20) },
                        { SENSOR_DATA_TYPE_LIGHT_CHROMACITY, V::Floats({ 0.3125F, 0.328125F }) },
                        { win10(62), V::R4(0.5F) }, { win10(63), V::R4(0.25F) } }));
                EXPECT_EQ(namesOf(lines), std::string("Lux Chromacity ChromaticityY*"));
                if (lines.size() != 3)
                    return;
                EXPECT_EQ(lines[0].Reading.Value, 10.0);
                EXPECT_EQ(lines[1].Reading.Value, 0.3125);
                EXPECT_EQ(lines[2].Reading.Value, 0.328125);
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
    for (const TFieldRow& row : fieldRows)
        cases.push_back({ std::string("data field: ") + row.Field + " on " + row.Line,
            [&row] { fieldCase(row); } });
    for (const TVariantRow& row : variantRows)
        cases.push_back({ std::string("value: ") + row.Name, [&row] { variantCase(row); } });
    for (const TDataFailureRow& row : dataFailureRows)
        cases.push_back(
            { std::string("GetData failing: ") + row.Name, [&row] { dataFailureCase(row); } });
    for (auto& test : readingCases())
        cases.push_back(std::move(test));
    return Run(cases);
}
