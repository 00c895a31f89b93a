// The main window on Qt's offscreen platform: its layout, focus order and commands.
#include "app/form1.h"
#include "platform/gui/exceptions.h"
#include "platform/gui/qt/application.h"
#include "platform/sensors/testing/test_backend.h"

#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using sensorscope::TForm1;
using sensorscope::gui::Application;

class FormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> form;
    std::shared_ptr<TTestBackendState> backend;
    QStringList reports;

    QWidget* control(const char* name) { return form->findChild<QWidget*>(name); }

    static QString expectedProps()
    {
        QFile file(QStringLiteral(SENSORSCOPE_TEST_DATA "/props.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        text.chop(1); // the memo holds no line end after the last line
        return text;
    }

private slots:
    void init()
    {
        backend = InstallTestBackend();
        reports.clear();
        Application->SetExceptionPresenter(
            [this](const std::string& text) { reports << QString::fromStdString(text); });
        form = std::make_unique<TForm1>(Application);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup()
    {
        form.reset();
        Application->SetExceptionPresenter({});
        UninstallTestBackend();
    }

    void layoutIsAsStored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("Memo1") << "Memo1" << QRect(8, 8, 209, 433) << "";
        QTest::newRow("Button1") << "Button1" << QRect(224, 32, 81, 44) << "Activate";
        QTest::newRow("Button2") << "Button2" << QRect(224, 72, 81, 44) << "Deactivate";
        QTest::newRow("Button3") << "Button3" << QRect(224, 216, 81, 44) << "Props.";
        QTest::newRow("Button4") << "Button4" << QRect(224, 128, 81, 44) << "Categ.";
    }

    void layoutIsAsStored()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form->size(), QSize(320, 455));
        QWidget* w = control(name.toUtf8().constData());
        QVERIFY(w != nullptr);
        QCOMPARE(w->geometry(), geometry);
        if (auto* button = qobject_cast<sensorscope::gui::TButton*>(w))
            QCOMPARE(button->Text(), text);
        else
            QCOMPARE(form->Memo1->toPlainText(), text);
    }

    void fieldsAreBoundByName()
    {
        QCOMPARE(form->Memo1, control("Memo1"));
        QCOMPARE(form->Button1, control("Button1"));
        QCOMPARE(form->Button4, control("Button4"));
        QCOMPARE(form->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!form->Memo1->isReadOnly());
    }

    void resizingStretchesOnlyTheMemosHeight()
    {
        form->resize(420, 555);
        QTRY_COMPARE(form->size(), QSize(420, 555));
        QCOMPARE(form->Memo1->geometry(), QRect(8, 8, 209, 533));
        QCOMPARE(form->Button1->geometry(), QRect(224, 32, 81, 44));
        QCOMPARE(form->Button3->geometry(), QRect(224, 216, 81, 44));
        form->resize(320, 300);
        QTRY_COMPARE(form->Memo1->geometry(), QRect(8, 8, 209, 278));
    }

    void tabVisitsControlsInTabOrder()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const QList<QWidget*> order { form->Memo1, form->Button1, form->Button2, form->Button3,
            form->Button4 };
        form->Memo1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->Memo1);
        for (qsizetype i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
        }
        QVERIFY(form->Memo1->toPlainText().isEmpty()); // Tab moved on, typed nothing
        for (qsizetype i = order.size() - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    void deactivateLiesAboveActivateWhereTheyOverlap()
    {
        QCOMPARE(form->childAt(QPoint(260, 74)), form->Button2);
        TSensorManager::Current().Activate();
        QTest::mouseClick(form->childAt(QPoint(260, 74)), Qt::LeftButton, {}, QPoint(36, 2));
        QVERIFY(!TSensorManager::Current().Active());
    }

    void buttonsRunTheirCommands()
    {
        backend->Sensors = { MakeSensor(TSensorCategory::Light, 0) };
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(TSensorManager::Current().Active());
        QVERIFY(form->Memo1->toPlainText().isEmpty());

        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(form->Memo1->toPlainText().contains(
            QStringLiteral("7 - Light\n -> AmbientLight\n8 - Scanner")));

        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QVERIFY(!TSensorManager::Current().Active());
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QCOMPARE(form->Memo1->toPlainText().split(QLatin1Char('\n')).size(), 9);

        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(TSensorManager::Current().Active());
        QCOMPARE(form->Memo1->toPlainText(), expectedProps());
        QVERIFY(reports.isEmpty());
    }

    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        const std::pair<const char*, Qt::Key> keys[] = { { "Return", Qt::Key_Return },
            { "Enter", Qt::Key_Enter }, { "Space", Qt::Key_Space } };
        for (const char* name : { "Button1", "Button2", "Button3", "Button4" }) {
            for (const auto& [keyName, key] : keys) {
                // Enter is the keypad's key.
                const Qt::KeyboardModifiers modifiers
                    = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
                QTest::addRow("%s %s", name, keyName) << name << int(key) << modifiers;
            }
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        backend->Sensors = { MakeSensor(TSensorCategory::Light, 0) };
        const bool deactivating = name == QStringLiteral("Button2");
        if (deactivating || name == QStringLiteral("Button4")) // Categ. lists an active manager's
            TSensorManager::Current().Activate();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QWidget* button = control(name.toUtf8().constData());
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);

        QTest::keyClick(button, static_cast<Qt::Key>(key), modifiers);
        if (name == QStringLiteral("Button1") || deactivating)
            QCOMPARE(TSensorManager::Current().Active(), !deactivating);
        else if (name == QStringLiteral("Button3"))
            QCOMPARE(form->Memo1->toPlainText(), expectedProps());
        else
            QVERIFY(
                form->Memo1->toPlainText().contains(QStringLiteral("7 - Light\n -> AmbientLight")));
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(reports.isEmpty());
    }

    void aHeldReturnPressesTheButtonOnce()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Button3->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->Button3);
        QSignalSpy clicks(form->Button3, &QAbstractButton::clicked);
        QTest::sendKeyEvent(QTest::KeyAction::Press, form->Button3, Qt::Key_Return, '\r', {});
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(
                QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(form->Button3, &repeat);
        }
        QTest::sendKeyEvent(QTest::KeyAction::Release, form->Button3, Qt::Key_Return, '\r', {});
        QCOMPARE(clicks.count(), 1);
    }

    void windowShowsTheProgramIcon()
    {
        const QIcon icon = form->windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : { 16, 32, 48, 128 })
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                qPrintable(QString::number(size)));
        // The plate's blue, not an empty or placeholder image.
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        const QColor centreTop = image.pixelColor(24, 6);
        QVERIFY2(centreTop.alpha() == 255 && centreTop.blue() > centreTop.red(),
            qPrintable(centreTop.name(QColor::HexArgb)));
    }

    void propsTwiceShowsTheListingOnce()
    {
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(form->Memo1->toPlainText().split(QLatin1Char('\n')).size(), 79);
        QCOMPARE(form->Memo1->document()->blockCount(), 79);
    }

    void aFailingCommandIsReportedOnceAndTheWindowLivesOn()
    {
        form->Memo1->setPlainText(QStringLiteral("kept"));
        backend->OnOpen
            = [] { throw ESensorManagerException("The sensor service is not running"); };
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(reports, QStringList { QStringLiteral("The sensor service is not running.") });
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("kept"));

        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(reports.size(), 2);
        QVERIFY(form->Memo1->toPlainText().isEmpty());
        QVERIFY(form->isVisible());

        backend->OnOpen = nullptr;
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(form->Memo1->document()->blockCount(), 79);
    }

    void reportsFollowTheExceptionRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sensor manager") << 0 << QStringList { QStringLiteral("No sensors here.") };
        QTest::newRow("abort") << 1 << QStringList {};
        QTest::newRow("nested") << 2
                                << QStringList { QStringLiteral("EACCES on /dev/iio:device0.") };
        QTest::newRow("not std::exception")
            << 3 << QStringList { QStringLiteral("Unknown exception.") };
    }

    void reportsFollowTheExceptionRules()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        backend->OnOpen = [kind] {
            switch (kind) {
            case 0:
                throw ESensorManagerException("No sensors here");
            case 1:
                throw sensorscope::gui::EAbort();
            case 2:
                try {
                    throw std::runtime_error("EACCES on /dev/iio:device0");
                } catch (...) {
                    std::throw_with_nested(ESensorManagerException("Activate failed"));
                }
            default:
                throw 42;
            }
        };
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(reports, expected);
        QVERIFY(form->isVisible());
    }

    void linesBeforeAFailureStayVisible()
    {
        backend->Sensors = { MakeSensor(TSensorCategory::Light, 0) };
        TSensorManager::Current().Activate();
        int polls = 0;
        backend->OnPoll = [&polls] {
            if (++polls == 2)
                throw std::runtime_error("gone");
        };
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("0 - Location\n1 - Environmental"));
        QCOMPARE(reports, QStringList { QStringLiteral("gone.") });
    }

    void runCreatesShowsAndEndsWithTheMainForm()
    {
        form.reset();
        QVERIFY(sensorscope::Form1 == nullptr);
        Application->CreateForm(sensorscope::Form1);
        QVERIFY(sensorscope::Form1 == nullptr); // recorded only
        QTimer::singleShot(0, [] {
            QVERIFY(sensorscope::Form1 != nullptr);
            QVERIFY(sensorscope::Form1->isVisible());
            QCOMPARE(Application->MainForm(), sensorscope::Form1);
            sensorscope::Form1->close();
        });
        Application->Run(); // returns once the main form is closed
        QVERIFY(sensorscope::Form1 != nullptr);
    }
};

int main(int argc, char** argv)
{
    sensorscope::gui::TApplication app(argc, argv);
    Application->Initialize();
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_test.moc"
