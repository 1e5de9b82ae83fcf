#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvinelle::intake::DropImport {

// One dragged item that came as data rather than as a file: the bytes a drag offered, under the
// MIME names it offered them as, read while the drop was delivered (the drag's data can be read
// only then). It has no suggested name and no file URL. A type conforms as DropImport::conformsTo
// says, so "video/quicktime" conforms to "video/*".
//
// Threads: a value; read it from any thread once made.
class DropItemProvider {
public:
    struct Representation {
        QString typeIdentifier;  // a MIME name as the drag gave it
        QByteArray bytes;
    };

    void add(QString typeIdentifier, QByteArray bytes);

    QStringList registeredTypeIdentifiers() const;
    bool hasItemConformingTo(const QString& typeIdentifier) const;
    // The first representation whose type conforms to `typeIdentifier`.
    std::optional<Representation> representationConformingTo(const QString& typeIdentifier) const;

    std::optional<std::string> suggestedName() const { return std::nullopt; }

private:
    std::vector<Representation> representations_;
};

}  // namespace corvinelle::intake::DropImport
