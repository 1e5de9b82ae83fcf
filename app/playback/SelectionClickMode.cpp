/*
 * Picks a selection mode from a click's modifier keys; testing Ctrl first makes Ctrl+Shift toggle.
 */
#include "app/playback/SelectionClickMode.h"

namespace corvinelle::playback {

SelectionClickMode SelectionClickMode::fromEventModifiers(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) return toggle;
    if (modifiers & Qt::ShiftModifier) return extend;
    return replace;
}

}  // namespace corvinelle::playback
