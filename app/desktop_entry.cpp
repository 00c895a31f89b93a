#include <QGuiApplication>

namespace {
// Wayland compositors and docks match a running window to its menu entry and icon by this
// name, not by the executable's.
void nameDesktopEntry()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.sensorscope.SensorScope"));
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(nameDesktopEntry)
