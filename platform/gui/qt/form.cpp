/*
 * Turns a form resource into a top-level Qt window and keeps its controls in place as the window
 * changes size. LoadFromResource makes the controls, connects their clicks, binds them by name and
 * records each designed rectangle. resizeEvent then works out the geometry from those records and
 * the designed client size, not from the current geometry, so rounding does not add up over many
 * resizes.
 */
#include "form.h"

#include "application.h"
#include "controls.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include <stdexcept>
#include <string>

namespace sensorscope::gui {

namespace {
    QString qstr(std::string_view s)
    {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }

    [[noreturn]] void resourceFault(
        std::string_view form, std::string_view what, std::string_view name)
    {
        throw std::logic_error(
            std::string(form) + ": " + std::string(what) + " " + std::string(name));
    }

    // Moves or stretches `designed` along one axis as the anchors ask.
    void follow(int& pos, int& size, bool nearEdge, bool farEdge, int grown)
    {
        // With grown = 100, a control at 10 with size 50 ends at 10 with size 150 when held at
        // both edges, at 110 when held at the far edge alone and at 60 when held at neither. Held
        // at the near edge alone, it stays as it is.
        if (nearEdge && farEdge)
            size += grown;
        else if (farEdge)
            pos += grown;
        else if (!nearEdge)
            pos += grown / 2;
    }
} // namespace

TForm::TForm(TApplication* owner)
    : QWidget(nullptr)
{
    (void)owner; // the application object keeps the form; no widget parent is involved
}

void TForm::LoadFromResource(const TFormResource& resource, const TBindings& bindings)
{
    setObjectName(qstr(resource.Name));
    setWindowTitle(qstr(resource.Caption));
    designedClient_ = QSize(resource.ClientWidth, resource.ClientHeight);
    resize(designedClient_);

    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const TControlResource& control : resource.Controls) {
        QWidget* widget = nullptr;
        if (control.Kind == TControlKind::Memo) {
            auto* memo = new TMemo(this);
            memo->SetInteractiveGestures(control.Gestures);
            memo->setPlainText(qstr(control.Text));
            widget = memo;
        } else {
            auto* button = new TButton(this);
            button->SetTrimming(control.Trimming);
            button->SetText(qstr(control.Text));
            button->setAutoDefault(false);
            widget = button;
            if (!control.OnClick.empty()) {
                auto handler = bindings.HandlerFor(control.OnClick);
                if (!handler)
                    resourceFault(resource.Name, "publishes no method", control.OnClick);
                // The form is the connection's context object, so Qt drops the connection when the
                // form goes. The button itself is passed as the sender.
                connect(
                    button, &QPushButton::clicked, this, [button, handler = std::move(handler)] {
                        TApplication::Dispatch([&] { handler(button); });
                    });
            }
        }
        widget->setObjectName(qstr(control.Name));
        const QRect rect(control.X, control.Y, control.Width, control.Height);
        widget->setGeometry(rect);
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->raise(); // later controls lie above earlier ones
        // Keeps the resource's rectangle for resizeEvent. The pointer does not own: the widget is
        // a child of the form, which deletes it.
        anchored_.push_back({ widget, rect, control.Anchors });
        tabOrder.emplace_back(control.TabOrder, widget);
        if (!bindings.BindControl(control.Name, widget))
            resourceFault(resource.Name, "field of another class:", control.Name);
    }

    // Stable, so controls with equal TabOrder keep the resource's order. Orders 2, 0, 1 for A, B,
    // C chain as B, C, A.
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Negative when the window is smaller than designed, hence the floor of zero on the sizes
    // below.
    const int grownX = event->size().width() - designedClient_.width();
    const int grownY = event->size().height() - designedClient_.height();
    for (const Anchored& a : anchored_) {
        int x = a.Designed.x();
        int y = a.Designed.y();
        int w = a.Designed.width();
        int h = a.Designed.height();
        follow(x, w, (a.Anchors & akLeft) != 0, (a.Anchors & akRight) != 0, grownX);
        follow(y, h, (a.Anchors & akTop) != 0, (a.Anchors & akBottom) != 0, grownY);
        a.Control->setGeometry(x, y, std::max(0, w), std::max(0, h));
    }
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
}

} // namespace sensorscope::gui
