#pragma once

// Whether the user is typing: the keyboard focus of the active window is a text input. Keys that
// act on the project (space, arrows, Delete, undo) leave the event to the editor while it is.
//
// Threads: main thread only (it reads the application's focus object).

namespace corvinelle::platform::desktop {

// True when the focus object is a line edit, a text edit, a plain text edit, a spin box or an
// editable combo box (or a widget inside one of them); false without a focus object or a GUI
// application. Matched by class name, so no widget library is needed to ask.
bool isTextInputFocused();

// Asks the focused text input to undo (redo) its own typing, through its public slot (a spin
// box's or an editable combo box's own line edit for them); false when no text input has the
// focus or it has no such slot.
bool undoFocusedTextInput();
bool redoFocusedTextInput();

}  // namespace corvinelle::platform::desktop
