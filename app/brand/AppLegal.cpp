#include "app/brand/AppLegal.h"

namespace corvinelle::brand::AppLegal {

namespace {

const QString kReservedPhrase = QStringLiteral("All rights reserved");
const QString kRightsHolder = QStringLiteral("The Corvinelle Authors");

// Ends in a space so callers append their text directly: reservedShort() yields "© 2026 All rights
// reserved".
QString copyrightLead() { return QStringLiteral("\u00A9 ") + copyrightYear() + QLatin1Char(' '); }

}  // namespace

QUrl siteURL() {
    static const QUrl url(QStringLiteral("https://corvinelle.example/"));
    return url;
}

// Written out separately from siteURL(), so a change of host has to be made in both.
QString siteLabel() { return QStringLiteral("corvinelle.example"); }

QString creatorLine() { return QStringLiteral("Made with care by the Corvinelle authors"); }

QString copyrightYear() { return QStringLiteral("2026"); }

QString reservedShort() { return copyrightLead() + kReservedPhrase; }

QString ownershipNotice() {
    return copyrightLead() + kRightsHolder + QStringLiteral(". ") + kReservedPhrase + QStringLiteral(".\n\n") +
           QStringLiteral(
               "Corvinelle is proprietary software. All rights in it are held solely by ") +
           kRightsHolder +
           QStringLiteral(
               ". No part of it may be reverse engineered, modified, redistributed, resold or "
               "sublicensed, in whole or in part, without prior written permission.");
}

}  // namespace corvinelle::brand::AppLegal
