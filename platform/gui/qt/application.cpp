#include "application.h"

#include "form.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>

namespace sensorscope::gui {

TApplication* Application = nullptr;

namespace {
    // The program's icon in every size it carries: the PNG images in its resources under
    // WindowIconResources. Each form without an icon of its own shows it.
    QIcon programIcon()
    {
        QIcon icon;
        const QDir folder(QString::fromLatin1(WindowIconResources));
        for (const QString& name : folder.entryList({ QStringLiteral("*.png") }, QDir::Files))
            icon.addFile(folder.filePath(name));
        return icon;
    }
} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Application = this;
    if (const QIcon icon = programIcon(); !icon.isNull())
        setWindowIcon(icon);
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    setQuitOnLastWindowClosed(false);
}

void TApplication::Run()
{
    if (!CreateRecorded())
        return;
    MainForm()->show();
    exec();
}

void TApplication::Terminate()
{
    quit();
}

TApplication* TApplication::Current() noexcept
{
    return Application;
}

void TApplication::ShowReport(const std::string& text)
{
    QWidget* focus = focusWidget();
    QMessageBox box(QMessageBox::Critical, applicationDisplayName(), QString::fromStdString(text),
        QMessageBox::Ok, activeWindow());
    box.exec();
    if (focus != nullptr)
        focus->setFocus();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Click handlers run through Dispatch; this keeps anything else that escapes an event
    // handler out of Qt's own code as well.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

} // namespace sensorscope::gui
