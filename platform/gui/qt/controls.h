// The controls a form resource can hold, over Qt widgets.
#pragma once

#include "platform/gui/form_resource.h"
#include "platform/gui/line_list.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace sensorscope::gui {

// A multi-line text box. It does not wrap, is editable, and Tab moves the focus on.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent);
    void SetInteractiveGestures(std::uint8_t gestures);
};

// The memo's lines as the listings write them.
template <> void TMemoLinesOf<TMemo>::Commit(bool replace, const std::string& text);
using TMemoLines = TMemoLinesOf<TMemo>;

// A push button whose text is trimmed at a character boundary, with an ellipsis, when it does
// not fit. With the focus, Enter and Return press it, as Space does.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent);
    void SetText(const QString& text);
    [[nodiscard]] QString Text() const { return text_; }
    void SetTrimming(TTextTrimming trimming);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();
    QString text_;
    TTextTrimming trimming_ = TTextTrimming::None;
};

} // namespace sensorscope::gui
