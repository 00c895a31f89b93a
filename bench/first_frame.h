// Ends the process as soon as the first top-level window has been painted, so that timing the
// whole process measures start-up to the first frame.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

class ExitOnFirstFrame : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            // After this paint pass has been flushed to the window system.
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return false;
    }
};
