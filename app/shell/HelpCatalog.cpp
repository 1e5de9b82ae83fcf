/*
 * Turns a compiled-in table of ids, titles and positions into the topic list by finding, decoding
 * and normalising one Markdown file per entry. loadTopics looks through the folders in order with
 * topicPath, hands the hit to readUtf8, and puts in a built-in text when nothing could be read.
 * topics() keeps the result in a static that the lookups and search share, while defaultTopicIn
 * and searchIn do the same work on a list passed to them. The brand helpers stand apart: they
 * change how the application's name is written for display, not the stored bodies.
 */
#include "app/shell/HelpCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace corvinelle::shell {

Q_LOGGING_CATEGORY(helpLog, "app.corvinelle.Corvinelle.Help")

size_t qHash(const HelpTopic& topic, size_t seed) {
    return qHashMulti(seed, topic.id, topic.title, topic.order, topic.body);
}

namespace HelpCatalog {

namespace {

struct ManifestEntry {
    const char* id;
    const char* title;
    qint64 order;
};

// An id is also the file name without ".md", so changing one means renaming its file. Ids and
// titles are read as Latin-1 in loadTopics.
constexpr std::array<ManifestEntry, 9> manifest{{
    {"quick-start", "Quick Start", 0},
    {"library", "Library", 1},
    {"timeline", "Timeline", 2},
    {"music", "Music", 3},
    {"effects", "Effects", 4},
    {"deck", "Deck of Cards", 5},
    {"title", "Title Slide", 6},
    {"export", "Export", 7},
    {"shortcuts", "Keyboard Shortcuts", 8},
}};

std::optional<QString> topicPath(const QString& id, const QStringList& dirs) {
    for (const QString& dir : dirs) {
        // ":/" already ends in a slash and gets no second one: "deck" becomes ":/deck.md" there
        // and ":/Help/deck.md" under ":/Help".
        const QString path = dir + (dir.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + id +
                             QStringLiteral(".md");
        // A folder of that name counts as found, and then fails to read.
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error state has to tell a short
    // file from a broken read.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // A decoding error rejects the whole file, so no topic appears with replacement characters in
    // it.
    if (decode.hasError()) return std::nullopt;
    return text;
}

}  // namespace

QString defaultTopicID() { return QStringLiteral("quick-start"); }

QString brandWord() { return QStringLiteral("Corvi") + QChar(0x2060) + QStringLiteral("nelle"); }

QString brandHelpTitle() { return brandWord() + QStringLiteral(" Help"); }

QString preventBrandHyphenation(const QString& text) {
    QString result = text;
    // The inserted word holds the joiner and no longer matches "Corvinelle", so a second pass
    // changes nothing.
    return result.replace(QStringLiteral("Corvinelle"), brandWord(), Qt::CaseSensitive);
}

HelpTopic fallbackTopic() {
    return {defaultTopicID(), QStringLiteral("Help"), 0,
            QStringLiteral("# Help\n\nHelp topics could not be loaded from the app bundle. Reinstall or rebuild Corvinelle.")};
}

QStringList defaultDirectories() {
    const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvinelle");
    return {QStringLiteral(":/Help"), QStringLiteral(":/"), data + QStringLiteral("/Help"), data};
}

QList<HelpTopic> loadTopics(const QStringList& dirs) {
    QList<HelpTopic> loaded;
    for (const ManifestEntry& entry : manifest) {
        const QString id = QString::fromLatin1(entry.id);
        const auto path = topicPath(id, dirs);
        if (!path) {
            qCCritical(helpLog).noquote() << QStringLiteral("Missing Help topic: %1.md").arg(id);
            continue;
        }
        const auto body = readUtf8(*path);
        if (!body) {
            qCCritical(helpLog).noquote() << QStringLiteral("Unreadable Help topic: %1.md").arg(id);
            continue;
        }
        // Kept composed so that a search matches whichever form a character was typed in.
        loaded.push_back({id, QString::fromLatin1(entry.title), entry.order, body->normalized(QString::NormalizationForm_C)});
    }
    // Stable, so entries given the same order number would stay in manifest order.
    std::stable_sort(loaded.begin(), loaded.end(), [](const HelpTopic& a, const HelpTopic& b) { return a.order < b.order; });
    if (loaded.isEmpty()) {
        qCCritical(helpLog).noquote() << QStringLiteral("No Help topics loaded; showing fallback content");
        loaded.push_back(fallbackTopic());
    }
    return loaded;
}

const QList<HelpTopic>& topics() {
    static const QList<HelpTopic> loaded = loadTopics(defaultDirectories());
    return loaded;
}

std::optional<HelpTopic> defaultTopicIn(const QList<HelpTopic>& topics) {
    for (const HelpTopic& t : topics)
        if (t.id == defaultTopicID()) return t;
    if (topics.isEmpty()) return std::nullopt;
    return topics.front();
}

std::optional<HelpTopic> defaultTopic() { return defaultTopicIn(topics()); }

std::optional<HelpTopic> topic(const QString& id) {
    for (const HelpTopic& t : topics())
        if (t.id == id) return t;
    return std::nullopt;
}

QList<HelpTopic> searchIn(const QList<HelpTopic>& topics, const QString& query) {
    // The needle needs the same composed form as the bodies: an "e" followed by a combining acute
    // would otherwise miss a stored "é".
    const QString needle = query.trimmed().normalized(QString::NormalizationForm_C);
    if (needle.isEmpty()) return topics;
    QList<HelpTopic> found;
    for (const HelpTopic& t : topics)
        if (t.title.contains(needle, Qt::CaseInsensitive) || t.body.contains(needle, Qt::CaseInsensitive)) found.push_back(t);
    return found;
}

QList<HelpTopic> search(const QString& query) { return searchIn(topics(), query); }

}  // namespace HelpCatalog

}  // namespace corvinelle::shell
