#pragma once

// The credit and rights texts shown by the status bar and the About panel.
//
// Threads: no state; any thread may call.

#include <QString>
#include <QUrl>

namespace corvinelle::brand::AppLegal {

QUrl siteURL();           // https://corvinelle.example/
QString siteLabel();      // the site's host name, the visible text of its link
QString creatorLine();    // one line of credit
QString copyrightYear();  // four digits
// "© <year> All rights reserved", without a final full stop.
QString reservedShort();
// "© <year> <holder>. All rights reserved.", an empty line, then the proprietary notice.
QString ownershipNotice();

}  // namespace corvinelle::brand::AppLegal
