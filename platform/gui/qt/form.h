// A form over a Qt top-level widget, built from a form resource.
#pragma once

#include "platform/gui/form_resource.h"
#include "platform/gui/published.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace sensorscope::gui {

class TApplication;

template <class Form> using TPublished = TPublishedParts<Form, QWidget, QObject>;
using TBindings = TFormBindings<QWidget, QObject>;

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(TApplication* owner);

protected:
    // Builds the controls of `resource` in its order and binds them by name. A name the form
    // does not publish is a fault of the program and throws std::logic_error.
    void LoadFromResource(const TFormResource& resource, const TBindings& bindings);

    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Anchored {
        QWidget* Control;
        QRect Designed;
        std::uint8_t Anchors;
    };
    std::vector<Anchored> anchored_;
    QSize designedClient_;
};

} // namespace sensorscope::gui
