// Random clicks, Tab presses and resizes against a backend that fails at random points: the
// window never crashes, reports each failure exactly once, and its text box always holds a
// complete listing or the prefix that a failure leaves.
#include "app/form1.h"
#include "listing/commands.h"
#include "platform/gui/qt/application.h"
#include "platform/sensors/testing/test_backend.h"

#include <QRandomGenerator>
#include <QTest>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using sensorscope::gui::Application;

class MonkeyTest : public QObject {
    Q_OBJECT

    static constexpr int Actions = 2000;
    static constexpr quint32 Seed = 20261220;

    std::shared_ptr<TTestBackendState> backend;
    QRandomGenerator random { Seed };
    bool failing = true;
    int thrown = 0;
    QStringList reports;

    // Throws with a probability of one in eight while failures are enabled.
    void maybeThrow()
    {
        if (failing && random.bounded(8) == 0) {
            ++thrown;
            throw ESensorManagerException("injected failure " + std::to_string(thrown));
        }
    }

    QString listing(void (*command)(sensorscope::gui::TLineList&))
    {
        const bool was = failing;
        failing = false;
        sensorscope::TStringLines lines;
        command(lines);
        failing = was;
        std::string text = lines.Text();
        if (!text.empty())
            text.pop_back();
        return QString::fromStdString(text);
    }

private slots:
    void survivesRandomUse()
    {
        backend = InstallTestBackend();
        for (int c = 0; c < SensorCategoryCount; ++c)
            backend->Sensors.push_back(MakeSensor(static_cast<TSensorCategory>(c), 0));
        backend->OnOpen = [this] { maybeThrow(); };
        backend->OnPoll = [this] { maybeThrow(); };
        Application->SetExceptionPresenter(
            [this](const std::string& text) { reports << QString::fromStdString(text); });

        sensorscope::TForm1 form(Application);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString props = listing(&sensorscope::ListSensorKinds);
        TSensorManager::Current().Deactivate();
        sensorscope::gui::TButton* buttons[]
            = { form.Button1, form.Button2, form.Button3, form.Button4 };

        int clicks = 0;
        for (int action = 0; action < Actions; ++action) {
            const int thrownBefore = thrown;
            const qsizetype reportsBefore = reports.size();
            const QString before = form.Memo1->toPlainText();
            const int choice = random.bounded(7);
            if (choice < 4) {
                ++clicks;
                // The full category listing as it would be with the manager in its state now.
                const QString categories
                    = choice == 3 ? listing(&sensorscope::ListSensorCategories) : QString();
                QTest::mouseClick(buttons[choice], Qt::LeftButton);
                const QString after = form.Memo1->toPlainText();
                const bool failed = thrown != thrownBefore;
                if (choice < 2)
                    QCOMPARE(after, before);
                else if (choice == 2)
                    QCOMPARE(after, failed ? QString() : props);
                else if (!failed)
                    QCOMPARE(after, categories);
                else {
                    // Up to and including the category line whose sensors could not be listed.
                    QVERIFY2(categories.startsWith(after), qPrintable(after));
                    const QString last = after.section(QLatin1Char('\n'), -1);
                    QVERIFY2(last.size() > 4 && last[0].isDigit()
                            && last.mid(1, 3) == QLatin1String(" - "),
                        qPrintable(last));
                }
            } else if (choice == 4) {
                QTest::keyClick(&form, Qt::Key_Tab);
            } else if (choice == 5) {
                QTest::keyClick(&form, Qt::Key_Backtab, Qt::ShiftModifier);
            } else {
                form.resize(200 + random.bounded(400), 150 + random.bounded(600));
                QCOMPARE(form.Memo1->width(), 209);
                QCOMPARE(form.Memo1->height(), form.height() - 22);
            }
            QCOMPARE(reports.size() - reportsBefore, qsizetype(thrown - thrownBefore));
            QVERIFY(form.isVisible());
        }
        qInfo("%d actions, %d clicks, %d failures reported", Actions, clicks, thrown);
        QVERIFY(thrown > 0);
        Application->SetExceptionPresenter({});
        UninstallTestBackend();
    }
};

int main(int argc, char** argv)
{
    sensorscope::gui::TApplication app(argc, argv);
    Application->Initialize();
    MonkeyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "monkey_test.moc"
