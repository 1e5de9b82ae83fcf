#include "app/shell/CrashBreadcrumbs.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBoundaryFinder>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/bridge/CorvinelleError.h"
#include "app/document/ProjectStore.h"

namespace corvinelle::shell::CrashBreadcrumbs {

namespace fs = std::filesystem;

namespace {

// The one writer thread: a first-in-first-out queue of jobs. Made on first use; its destructor
// (at exit) runs what is still queued, then joins.
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // Runs `job` after everything queued so far and waits for it. On the writer thread itself
    // (a job that logs) it runs at once: waiting there would never end.
    template <typename T>
    T runAndWait(std::function<T()> job) {
        if (std::this_thread::get_id() == thread_.get_id()) return job();
        auto promise = std::make_shared<std::promise<T>>();
        auto result = promise->get_future();
        submit([promise, job = std::move(job)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                    promise->set_value();
                } else {
                    promise->set_value(job());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return result.get();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping, and drained
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    // -- guarded by mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // -- set once in the constructor
    std::thread thread_;
};

Writer& writer() {
    static Writer instance;
    return instance;
}

QString filePathOf(const fs::path& path) { return QString::fromStdString(path.string()); }

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count && finder.toNextBoundary() != -1) ++seen;
    return seen < count ? text : text.left(finder.position());
}

// The last `count` user-perceived characters of `text`.
QString lastCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    while (seen < count && finder.toPreviousBoundary() != -1) ++seen;
    return seen < count ? text : text.mid(finder.position());
}

// Cuts an oversized log back to its newest whole lines. `file` is the open log.
void trimIfNeeded(QFile& file) {
    const qint64 size = file.size();
    if (size <= maxBytes) return;
    if (!file.seek(0)) return;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size) return;  // a read error: leave the file as it is
    // A line torn by a kill mid-write holds invalid UTF-8; refusing to trim would let the log
    // grow for good, so bad bytes decode to U+FFFD and the trim goes on.
    const QString tail = lastCharacters(QString::fromUtf8(bytes), trimKeepCharacters);
    const qsizetype firstBreak = tail.indexOf(QLatin1Char('\n'));
    const QString kept = firstBreak < 0 ? QString() : tail.mid(firstBreak + 1);

    QSaveFile replacement(file.fileName());
    if (!replacement.open(QIODevice::WriteOnly)) return;
    replacement.write(kept.toUtf8());
    replacement.commit();  // a failure leaves the old file in place
}

void append(const QByteArray& line) {
    QFile file(filePathOf(logURL()));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return;  // the line is lost
    file.write(line);
    file.flush();
    trimIfNeeded(file);
    file.close();
}

QByteArray readLog() {
    QFile file(filePathOf(logURL()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

fs::path logURL() {
    const fs::path folder = document::ProjectStore::applicationSupportDir() / "CrashReports";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder / "breadcrumbs.log";
}

QString sanitize(const QString& text) {
    // A path runs on to a comma, white space, "]" or a quote. \s covers Unicode spaces too.
    static const QRegularExpression homePaths(
        QStringLiteral(R"((?:file://)?/Users/[^,\s\]"']+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression systemPaths(
        QStringLiteral(R"((?:file://)?/(?:Volumes|private|tmp|var|home|root|media|mnt|run)[^,\s\]"']+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    result.replace(homePaths, QStringLiteral("<path>"));
    result.replace(systemPaths, QStringLiteral("<path>"));
    result = firstCharacters(result, maxTextCharacters);
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result.trimmed();
}

void log(const QString& message, const QString& category) {
    const QString cleanMessage = sanitize(message);
    if (cleanMessage.isEmpty()) return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray line =
        (stamp + QStringLiteral(" [") + sanitize(category) + QStringLiteral("] ") + cleanMessage + QLatin1Char('\n'))
            .toUtf8();
    writer().submit([line] { append(line); });
}

QByteArray snapshotData() { return writer().runAndWait<QByteArray>(readLog); }

void copySnapshot(const fs::path& destination) {
    const QByteArray bytes = snapshotData();
    QSaveFile file(filePathOf(destination));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw Error::core("Could not write " + destination.string() + ": " + file.errorString().toStdString());
    }
}

void flush() {
    writer().runAndWait<void>([] {});
}

}  // namespace corvinelle::shell::CrashBreadcrumbs
