/*
 * Formats the version and build number through one function, so the two labels differ only in
 * their leading word.
 */
#include "app/brand/AppVersion.h"

#include "AppVersionConfig.h"

namespace corvinelle::brand::AppVersion {

namespace {

QString orZero(const QString& number) { return number.isEmpty() ? QStringLiteral("0") : number; }

}  // namespace

Labels labels(const QString& shortVersion, const QString& build) {
    // An empty version with build "45" gives "0 (45)".
    const QString compact = orZero(shortVersion) + QStringLiteral(" (") + orZero(build) + QStringLiteral(")");
    return {compact, QStringLiteral("Version ") + compact};
}

// The macro must expand to a string literal, as QStringLiteral accepts nothing else.
QString shortVersion() { return orZero(QStringLiteral(CORVINELLE_SHORT_VERSION)); }
QString build() { return orZero(QStringLiteral(CORVINELLE_BUILD_NUMBER)); }
QString compactLabel() { return labels(shortVersion(), build()).compact; }
QString aboutLabel() { return labels(shortVersion(), build()).about; }

}  // namespace corvinelle::brand::AppVersion
