#pragma once

// The built-in help: nine topics in a fixed order, each read once from a Markdown file among the
// application's resources, with a text search over them. A missing or unreadable file drops
// that topic only (and is logged); with none at all one fallback topic stands in, so there is
// always a topic to show.
//
// Threads: topics() loads on its first call, once, under the thread-safe initialisation of a
// function-local static; afterwards everything is read-only and any thread may read it.

#include <QHashFunctions>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvinelle::shell {

Q_DECLARE_LOGGING_CATEGORY(helpLog)

struct HelpTopic {
    QString id;  // also the file's base name
    QString title;
    qint64 order = 0;
    QString body;  // the file's whole text, in NFC

    bool operator==(const HelpTopic&) const = default;
};

size_t qHash(const HelpTopic& topic, size_t seed = 0);

namespace HelpCatalog {

QString defaultTopicID();  // "quick-start"
// The application's name with a WORD JOINER after its fifth letter, so that it never breaks.
QString brandWord();
QString brandHelpTitle();  // brandWord() + " Help"

// The loaded topics in catalog order; never empty.
const QList<HelpTopic>& topics();
// The default topic, else the first; always present.
std::optional<HelpTopic> defaultTopic();
// The topic with exactly this id.
std::optional<HelpTopic> topic(const QString& id);
// The topics whose title, or else body, holds the trimmed query, ignoring case (marks count;
// equivalent forms match); all topics for a blank query.
QList<HelpTopic> search(const QString& query);

// Every "Corvinelle" (that spelling only) replaced by brandWord().
QString preventBrandHyphenation(const QString& text);

// The steps behind the members above, over given topics and folders.
// The first existing <dir>/<id>.md wins for each topic; problems are logged to helpLog.
QList<HelpTopic> loadTopics(const QStringList& dirs);
// The compiled-in resources, then <exe dir>/../share/corvinelle.
QStringList defaultDirectories();
HelpTopic fallbackTopic();
std::optional<HelpTopic> defaultTopicIn(const QList<HelpTopic>& topics);
QList<HelpTopic> searchIn(const QList<HelpTopic>& topics, const QString& query);

}  // namespace HelpCatalog

}  // namespace corvinelle::shell
