/*
 * Turns free text into a movie file name and builds the path an export is written to. Both the
 * suggested name and the name typed in the dialog pass through sanitizeExportFileBaseName(), which
 * works on whole code points and cuts the length by grapheme cluster. An empty result is how it
 * reports that nothing usable was left, and its callers then fall back to another name.
 */
#include "app/model/ExportNaming.h"

#include "app/looks/TitleSlide.h"

#include <QChar>
#include <QDir>
#include <QTextBoundaryFinder>

#include <vector>

namespace corvinelle::model::ExportNaming {
namespace {

bool isForbidden(char32_t c) {
    switch (c) {
    case '/': case ':': case '\\': case '?': case '%': case '*': case '|': case '"': case '<': case '>':
        return true;
    default:
        break;
    }
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString trimmed(const QString& text) {
    // Works on code points, not UTF-16 units, so a character stored as a surrogate pair is tested
    // and kept whole.
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0, last = scalars.size();
    while (first < last && looks::TitleSlide::isWhiteSpace(scalars[first])) ++first;
    while (last > first && looks::TitleSlide::isWhiteSpace(scalars[last - 1])) --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + first), last - first);
}

QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // Cuts only at a grapheme boundary, so a base letter is not parted from its combining mark.
    // Text with fewer clusters than the count runs out of boundaries and is returned whole.
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        if (++seen == count) return text.left(at);
    return text;
}

// An empty application name would match an empty name, but destination() has already tested for
// that.
bool isSpecialName(const QString& name, const QString& applicationName) {
    for (const QString& special : {applicationName, QStringLiteral("Corvinelle"), QStringLiteral("Corvinelle.mp4")})
        if (name.compare(special, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

QString sanitizeExportFileBaseName(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s = trimmed(s);

    std::vector<QString> pieces;
    QString piece;
    for (const uint c : s.toUcs4()) {
        if (isForbidden(c)) {
            // The piece is handed over and emptied in one step; forbidden characters in a row, or
            // at the start, add no empty pieces.
            if (!piece.isEmpty()) pieces.push_back(std::exchange(piece, QString()));
            continue;
        }
        const char32_t scalar = c;
        piece += QString::fromUcs4(&scalar, 1);
    }
    if (!piece.isEmpty()) pieces.push_back(piece);
    s.clear();
    // "Trip: Day 1" gives the pieces "Trip" and " Day 1", joined with two spaces between them,
    // which the loop below reduces to one.
    for (const QString& p : pieces) {
        if (!s.isEmpty()) s += QLatin1Char(' ');
        s += p;
    }
    while (s.contains(QStringLiteral("  "))) s.replace(QStringLiteral("  "), QStringLiteral(" "));
    s = trimmed(s);
    // Trimmed again because "Clip .mp4" leaves a space at its end. The ending goes before the
    // limit is applied, so it uses up none of the 80 characters.
    if (s.toLower().endsWith(QStringLiteral(".mp4"))) s = trimmed(s.chopped(4));
    return firstCharacters(s, maxBaseNameCharacters);
}

QString suggestedBaseName(bool titleSlideEnabled, const QString& titleText, const QString& projectDisplayName) {
    if (titleSlideEnabled) {
        const QString title = sanitizeExportFileBaseName(titleText);
        if (!title.isEmpty()) return title;
    }
    const QString project = sanitizeExportFileBaseName(projectDisplayName);
    return project.isEmpty() ? QString::fromLatin1(untitledBaseName) : project;
}

std::filesystem::path destination(const std::filesystem::path& chosen, const QString& proposal,
                                  const QString& applicationName) {
    std::filesystem::path folder = chosen.parent_path();
    if (folder.empty()) folder = QDir::homePath().toStdString();
    QString name = trimmed(QString::fromStdString(chosen.filename().string()));
    if (name.isEmpty() || isSpecialName(name, applicationName)) name = proposal;
    // Cut here and once more inside the sanitising, so "Trip.mp4.mp4" ends as "Trip" before the
    // extension is added.
    if (name.toLower().endsWith(QStringLiteral(".mp4"))) name.chop(4);
    name = sanitizeExportFileBaseName(name);
    if (name.isEmpty()) name = proposal;
    return folder / (name + QStringLiteral(".") + QString::fromLatin1(movieExtension)).toStdString();
}

}  // namespace corvinelle::model::ExportNaming
