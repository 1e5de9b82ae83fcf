#pragma once

#include <Qt>

namespace corvinelle::playback {

// How a click changes a selection. Playback selects clips through it too, so it lives below the
// model, which names it as its own.
class SelectionClickMode {
public:
    enum Value {
        replace,  // the clicked item alone
        toggle,   // the clicked item in or out
        extend,   // the run from the anchor to the clicked item
    };
    constexpr SelectionClickMode(Value value = replace) : value_(value) {}  // NOLINT: cases convert
    constexpr operator Value() const { return value_; }

    // Ctrl (the Command key of other desktops) toggles, also with Shift; Shift alone extends.
    static SelectionClickMode fromEventModifiers(Qt::KeyboardModifiers modifiers);

private:
    Value value_;
};

}  // namespace corvinelle::playback
