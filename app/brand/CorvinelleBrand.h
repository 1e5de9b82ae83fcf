#pragma once

// The application's palette and the one source of its icon picture.
//
// Threads: the colours may be read from any thread (each is made once, on first use).
// applicationIconImage() builds pixmaps and reads the application object: main thread only.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>

namespace corvinelle::brand {

// Where applicationIconImage() looks, in this order. standard() gives the running application's
// sources; tests replace any of them.
struct BrandIconSources {
    QString resource;                   // the compiled-in mark
    QString dataDir;                    // holds BrandMark.png and icons/AppIcon.png or icons/corvinelle.png
    std::function<QIcon()> windowIcon;  // the application's current icon
    std::function<QIcon()> themeIcon;   // the desktop theme's generic program icon

    static BrandIconSources standard();
};

namespace CorvinelleBrand {

const QColor& canvas();
const QColor& surface();
const QColor& champagne();
const QColor& sand();
const QColor& bronze();
const QColor& plum();
// The tint of the main and help windows: the same colour as sand().
const QColor& accent();

// The first picture the sources yield, a null pixmap when none does:
//   1. the compiled-in mark;
//   2. <dataDir>/BrandMark.png;
//   3. the application's icon, when it is more than 1 px wide;
//   4. <dataDir>/icons/AppIcon.png, or icons/corvinelle.png only when AppIcon.png does not exist
//      (a chosen file that exists but does not decode passes on to 5, not to the other file);
//   5. the theme's program icon.
// A source that is missing or does not decode passes on to the next.
QPixmap applicationIconImage();
QPixmap applicationIconImage(const BrandIconSources& sources);

}  // namespace CorvinelleBrand

}  // namespace corvinelle::brand
