// The floor: the smallest Qt Widgets program with the same five controls, ending at its first
// painted frame.
#include "first_frame.h"

#include <QPlainTextEdit>
#include <QPushButton>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ExitOnFirstFrame hook;
    app.installEventFilter(&hook);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(320, 455);
    auto* memo = new QPlainTextEdit(&window);
    memo->setGeometry(8, 8, 209, 433);
    const char* texts[] = { "Activate", "Deactivate", "Props.", "Categ." };
    const int ys[] = { 32, 72, 216, 128 };
    for (int i = 0; i < 4; ++i)
        (new QPushButton(QString::fromLatin1(texts[i]), &window))->setGeometry(224, ys[i], 81, 44);
    window.show();
    return QApplication::exec();
}
