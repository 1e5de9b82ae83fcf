#pragma once

// Whether the keyboard focus of the application's focused window is in a text input (a line
// edit, a text editor, a spin box's field): there, Delete, Undo and Redo belong to the text.
// Decided by asking the focus object whether it takes text input (Qt::ImEnabled), so any widget
// that accepts typing counts, with no list of widget classes.
//
// Threads: main thread.

class QObject;

namespace corvinelle::platform::desktop {

bool isTextInputFocused();
// The same question about one object; false for null.
bool acceptsTextInput(QObject* object);

}  // namespace corvinelle::platform::desktop
