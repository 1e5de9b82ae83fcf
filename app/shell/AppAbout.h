#pragma once

// The About panel: the mark, the name, the version and the credits with a link to the site.
//
// Threads: main thread only.

class QDialog;
class QPalette;
class QTextDocument;

namespace corvinelle::shell::AppAbout {

// Shows the one About window, raised and activated; a second call raises the same window.
// The window is modeless and deletes itself when closed.
void present();

// The window present() made, or null when none is open.
QDialog* currentDialog();

// Fills `document` with the credits: a line on what the program does, the creator, the site as
// the one link, and the rights notice, centred in small text of `palette`'s colours.
void writeCredits(QTextDocument& document, const QPalette& palette);

}  // namespace corvinelle::shell::AppAbout
