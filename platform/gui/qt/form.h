// A form over a Qt top-level widget, built from a form resource.
#pragma once

#include "platform/gui/form_resource.h"
#include "platform/gui/published.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace sensorscope::gui {

class TApplication;

template <class Form> using TPublished = TPublishedParts<Form, QWidget, QObject>;

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(TApplication* owner);

protected:
    // Builds the controls of `resource` in its order and binds them: `bindField` is asked to
    // take each named control, `methodFor` gives the handler that an OnClick names. A name the
    // form does not publish is a fault of the program and throws std::logic_error.
    void LoadFromResource(const TFormResource& resource,
        const std::function<bool(std::string_view name, QWidget* control)>& bindField,
        const std::function<std::function<void(QObject*)>(std::string_view name)>& methodFor);

    template <class Form>
    void LoadFromResource(
        const TFormResource& resource, Form& self, const TPublished<Form>& published)
    {
        LoadFromResource(
            resource,
            [&](std::string_view name, QWidget* control) {
                for (const auto& field : published.Fields) {
                    if (field.Name == name)
                        return field.Bind(self, control);
                }
                return true; // a control without a field is fine
            },
            [&](std::string_view name) -> std::function<void(QObject*)> {
                for (const auto& method : published.Methods) {
                    if (method.Name == name)
                        return [&self, handler = method.Handler](
                                   QObject* sender) { (self.*handler)(sender); };
                }
                return {};
            });
    }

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
