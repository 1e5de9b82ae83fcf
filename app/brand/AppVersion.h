#pragma once

// The application's version texts. The numbers are fixed when the program is built: the
// project's version and the build number given to CMake (CORVINELLE_BUILD); an empty one reads
// as "0".
//
// Threads: no state; any thread may call.

#include <QString>

namespace corvinelle::brand::AppVersion {

struct Labels {
    QString compact;  // "1.2 (45)"
    QString about;    // "Version 1.2 (45)"
};

// The labels for a version and a build number; an empty number is written "0".
Labels labels(const QString& shortVersion, const QString& build);

QString shortVersion();
QString build();
QString compactLabel();
QString aboutLabel();

}  // namespace corvinelle::brand::AppVersion
