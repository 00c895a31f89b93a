#include "controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace sensorscope::gui {

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setReadOnly(false);
}

void TMemo::SetInteractiveGestures(std::uint8_t gestures)
{
    // Double taps reach the widget as double clicks, which select a word.
    if ((gestures & igPan) != 0)
        viewport()->grabGesture(Qt::PanGesture);
    if ((gestures & igLongTap) != 0)
        viewport()->grabGesture(Qt::TapAndHoldGesture);
}

template <> void TMemoLinesOf<TMemo>::Commit(bool replace, const std::string& text)
{
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (replace)
        memo_.setPlainText(qtext);
    else
        memo_.appendPlainText(qtext);
}

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{ }

void TButton::SetText(const QString& text)
{
    text_ = text;
    updateShownText();
}

void TButton::SetTrimming(TTextTrimming trimming)
{
    trimming_ = trimming;
    updateShownText();
}

void TButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    updateShownText();
}

// QPushButton takes Enter and Return only as a dialog's default button; a form's buttons take
// them from the focus. A held key clicks once, not once per repeat.
void TButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShownText();
}

void TButton::updateShownText()
{
    if (trimming_ == TTextTrimming::None) {
        setText(text_);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const int room = std::max(0, contents.width() - margin);
    setText(fontMetrics().elidedText(text_, Qt::ElideRight, room));
}

} // namespace sensorscope::gui
