// A form's published parts: the fields and the event handlers its resource binds by name.
// Each GUI backend names its own control and sender base classes.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

namespace sensorscope::gui {

// What a form's resource binds by name, for a form of any class.
template <class ControlBase, class SenderBase> struct TFormBindings {
    // Gives the named field its control: false where the field's class differs, true for a name
    // without a field (a control the form does not keep).
    std::function<bool(std::string_view name, ControlBase* control)> BindControl;
    // The handler an OnClick names; empty for a name the form publishes no method as.
    std::function<std::function<void(SenderBase*)>(std::string_view name)> HandlerFor;
};

template <class Form, class ControlBase, class SenderBase> struct TPublishedParts {
    struct Field {
        std::string_view Name;
        bool (*Bind)(Form& form, ControlBase* control); // false where the control's class differs
    };
    struct Method {
        std::string_view Name;
        void (Form::*Handler)(SenderBase* Sender);
    };
    std::span<const Field> Fields;
    std::span<const Method> Methods;

    // These parts bound on `form`.
    TFormBindings<ControlBase, SenderBase> Bindings(Form& form) const
    {
        return {
            [fields = Fields, &form](std::string_view name, ControlBase* control) {
                for (const Field& field : fields) {
                    if (field.Name == name)
                        return field.Bind(form, control);
                }
                return true;
            },
            [methods = Methods, &form](std::string_view name) -> std::function<void(SenderBase*)> {
                for (const Method& method : methods) {
                    if (method.Name == name)
                        return [&form, handler = method.Handler](
                                   SenderBase* sender) { (form.*handler)(sender); };
                }
                return {};
            },
        };
    }

    // A Field binder for the member `Member`, which points to a control class.
    template <auto Member> static bool BindField(Form& form, ControlBase* control)
    {
        using Control = std::remove_pointer_t<std::remove_reference_t<decltype(form.*Member)>>;
        auto* typed = dynamic_cast<Control*>(control);
        if (typed == nullptr)
            return false;
        form.*Member = typed;
        return true;
    }
};

} // namespace sensorscope::gui
