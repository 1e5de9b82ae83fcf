/*
 * Keeps dragged data as name and bytes pairs in the order added, and answers type queries by a
 * linear search over them. The yes/no query runs the same search as the lookup, so the two cannot
 * disagree.
 */
#include "app/intake/DropItemProvider.h"

#include "app/intake/MediaTypes.h"

#include <QMimeDatabase>

namespace corvinelle::intake::DropImport {

namespace {

bool typeConforms(const QString& offered, const QString& target) {
    if (offered.compare(target, Qt::CaseInsensitive) == 0) return true;
    const QMimeType type = QMimeDatabase().mimeTypeForName(offered);
    return type.isValid() ? conformsTo(type, target)
                          : target.endsWith(QStringLiteral("/*")) && offered.startsWith(target.chopped(1), Qt::CaseInsensitive);
}

}  // namespace

void DropItemProvider::add(QString typeIdentifier, QByteArray bytes) {
    representations_.push_back({std::move(typeIdentifier), std::move(bytes)});
}

QStringList DropItemProvider::registeredTypeIdentifiers() const {
    QStringList ids;
    for (const auto& r : representations_) ids.push_back(r.typeIdentifier);
    return ids;
}

bool DropItemProvider::hasItemConformingTo(const QString& typeIdentifier) const {
    return representationConformingTo(typeIdentifier).has_value();
}

std::optional<DropItemProvider::Representation> DropItemProvider::representationConformingTo(
    const QString& typeIdentifier) const {
    for (const auto& r : representations_)
        if (typeConforms(r.typeIdentifier, typeIdentifier)) return r;
    return std::nullopt;
}

}  // namespace corvinelle::intake::DropImport
