// The window over the real Linux manager with a real gpsd replaying receiver logs: "Activate"
// then "Categ." shows each receiver under "0 - Location". Runs in a network namespace of its
// own (netns-run.sh).
#include "gpsfake.h"

#include "app/form1.h"
#include "platform/gui/qt/application.h"
#include "platform/sensors/backend.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace sensorscope::testing;

class GpsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // GeoClue stays out of these listings.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
    }

    void categoriesShowEachReceiver_data()
    {
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<int>("receivers");
        QTest::newRow("none") << QStringList {} << 0;
        QTest::newRow("fix") << QStringList { "fix-3d.nmea" } << 1;
        QTest::newRow("no fix") << QStringList { "no-fix.nmea" } << 1;
        QTest::newRow("two") << QStringList { "fix-3d.nmea", "no-fix.nmea" } << 2;
    }

    void categoriesShowEachReceiver()
    {
        QFETCH(QStringList, logs);
        QFETCH(int, receivers);
        std::unique_ptr<TGpsfake> gpsfake;
        if (!logs.isEmpty()) {
            std::vector<std::string> files;
            for (const QString& log : logs)
                files.push_back(log.toStdString());
            const std::string failure = StartGpsfake(gpsfake, files, false);
            QVERIFY2(failure.empty(), failure.c_str());
        }
        System::Sensors::TSensorManager::Current().Deactivate();
        sensorscope::TForm1 form(sensorscope::gui::Application);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTest::mouseClick(form.Button4, Qt::LeftButton);

        const QStringList lines = form.Memo1->toPlainText().split(QLatin1Char('\n'));
        const qsizetype begin = lines.indexOf(QStringLiteral("0 - Location"));
        const qsizetype end = lines.indexOf(QStringLiteral("1 - Environmental"));
        QVERIFY(begin >= 0 && end > begin);
        QStringList expected;
        for (int i = 0; i < receivers; ++i)
            expected << gpsBlock();
        QCOMPARE(lines.mid(begin + 1, end - begin - 1), expected);
        System::Sensors::TSensorManager::Current().Deactivate();
    }

private:
    static QStringList gpsBlock()
    {
        return { "GPS", "  ...Latitude", "  ...Longitude", "  ...ErrorRadius", "  ...Altitude",
            "  ...Speed", "  ...TrueHeading", "  ...MagneticHeading", "  ...Address1",
            "  ...Address2", "  ...City", "  ...StateProvince", "  ...PostalCode",
            "  ...CountryRegion", " -> GPS" };
    }
};

// Tells ctest that the test was skipped.
constexpr int SkipReturnCode = 77;

int main(int argc, char** argv)
{
    if (!HaveProgram(Gpsfake)) {
        std::fprintf(stderr, "gpsfake is not installed (Debian package gpsd-clients)\n");
        return SkipReturnCode;
    }
    sensorscope::gui::TApplication app(argc, argv);
    sensorscope::gui::Application->Initialize();
    GpsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gps_window_test.moc"
