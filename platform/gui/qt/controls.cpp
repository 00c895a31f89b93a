#include "controls.h"

#include <QEvent>
#include <QFontMetrics>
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

TMemoLines::TMemoLines(TMemo& memo)
    : memo_(memo)
{ }

TMemoLines::~TMemoLines()
{
    Flush();
}

void TMemoLines::Clear()
{
    pending_.clear();
    hasPending_ = false;
    cleared_ = true;
}

void TMemoLines::Add(std::string_view line)
{
    if (hasPending_)
        pending_.append(QLatin1Char('\n'));
    pending_.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    hasPending_ = true;
}

void TMemoLines::Flush() noexcept
{
    try {
        if (cleared_) {
            memo_.setPlainText(pending_);
        } else if (hasPending_) {
            memo_.appendPlainText(pending_);
        }
    } catch (...) {
        // Out of memory while handing over the text: the memo keeps what it had.
    }
    pending_.clear();
    hasPending_ = false;
    cleared_ = false;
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
