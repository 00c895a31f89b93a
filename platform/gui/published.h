// A form's published parts: the fields and the event handlers its resource binds by name.
// Each GUI backend names its own control and sender base classes.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

namespace sensorscope::gui {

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
