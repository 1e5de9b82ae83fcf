#pragma once

// The one help window: made on first use, then shown, raised and activated on every call.
//
// Threads: main thread.

class QWidget;

namespace corvinelle::shell::HelpWindow {

constexpr int defaultWidth = 820;
constexpr int defaultHeight = 560;
constexpr int minimumWidth = 720;
constexpr int minimumHeight = 480;

void showOrRaise();

// The window showOrRaise() made, or null before the first call (or after it was destroyed).
QWidget* window();

}  // namespace corvinelle::shell::HelpWindow
