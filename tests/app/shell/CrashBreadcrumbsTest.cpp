/*
 * Checks the breadcrumb log by writing entries through CrashBreadcrumbs::log and reading them
 * back, from a snapshot, a copy or the file itself. All of it works on the one file at logURL(),
 * so the fixture clears that file before each test. The size tests first plant a file of an exact
 * length, then log one short line to bring it to the limit or past it. The last two tests write
 * from eight threads and from a child process, and look for lost, torn or reordered lines.
 */
#include "app/shell/CrashBreadcrumbs.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridge/CorvinelleError.h"
#include "tests/app/shell/BreadcrumbChild.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

QString logPath() { return QString::fromStdString(CrashBreadcrumbs::logURL().string()); }

// Replaces the whole log file. A failed ASSERT in here only leaves this helper: the failure is
// recorded, but the calling test runs on.
void writeLog(const QByteArray& bytes) {
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A final line break makes split return an empty last part, and only that one is dropped: "a\nb\n"
// gives "a" and "b". An empty line in the middle still counts, so a stray break shows up in the
// size checks.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Every test starts with no log file, once the lines of earlier tests are written.
class CrashBreadcrumbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CrashBreadcrumbs::flush();
        QFile::remove(logPath());
    }
};

TEST(CrashBreadcrumbsSanitize, RedactsPathsCutsAndFlattens) {
    const QString a239(239, QLatin1Char('a'));
    // A path runs up to white space, a comma, a bracket or a quote, so in the first row
    // "/Users/user1/Pictures/Trip" is replaced and " 2024/a.jpg" stays. The start of the path is
    // matched in any letter case and needs no slash after it, as "/tmpfile" shows, but "/Users/"
    // with nothing behind it is left as it is.
    const struct { QString in, out; } cases[] = {
        {"Opened /Users/user1/Pictures/Trip 2024/a.jpg", "Opened <path> 2024/a.jpg"},
        {"file:///private/var/folders/x,y", "<path>,y"},
        {"/VOLUMES/Disk/a", "<path>"},
        {"/tmpfile", "<path>"},
        {"/Users/", "/Users/"},
        {"/home/user1/x.jpg", "<path>"},
        {"/run/media/user1/C", "<path>"},
        {"FILE:///HOME/u/a.png and /mnt/b", "<path> and <path>"},
        {"[/root/x] \"/media/y\" '/var/z'", "[<path>] \"<path>\" '<path>'"},
        // Unicode white space ends a path too.
        {QString::fromUtf8("/tmp/a\u2003b"), QString::fromUtf8("<path>\u2003b")},
        {"/usr/share/x stays", "/usr/share/x stays"},
        {"  \n\t ", ""},
        {"", ""},
        {"one\ntwo\n", "one two"},
        // Cut to 240 characters first, then the white space at the cut is trimmed.
        {a239 + " " + QString(60, QLatin1Char('b')), a239},
        // Characters, not code units: a decomposed "é" is one.
        {a239 + QString::fromUtf8("e\u0301"), a239 + QString::fromUtf8("e\u0301")},
        {a239 + QString::fromUtf8("ze\u0301"), a239 + "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(CrashBreadcrumbs::sanitize(c.in), c.out);
    }
}

TEST_F(CrashBreadcrumbsTest, WritesOneStampedLinePerEntry) {
    CrashBreadcrumbs::log(QStringLiteral("session_start"), QStringLiteral("lifecycle"));
    const QByteArray bytes = CrashBreadcrumbs::snapshotData();  // right after log: the line is in
    // Without the multiline option the pattern has to cover the whole text, so a second entry
    // would fail it. The line break is checked first because chopped(1) needs at least one byte to
    // cut.
    const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[lifecycle\] session_start$)"));
    ASSERT_TRUE(bytes.endsWith('\n'));
    EXPECT_TRUE(form.match(QString::fromUtf8(bytes.chopped(1))).hasMatch()) << bytes.toStdString();
}

TEST_F(CrashBreadcrumbsTest, CategoryIsSanitisedAndBlankMessagesWriteNothing) {
    CrashBreadcrumbs::log(QStringLiteral("   \n "), QStringLiteral("ui"));
    EXPECT_TRUE(CrashBreadcrumbs::snapshotData().isEmpty());
    EXPECT_FALSE(QFile::exists(logPath()));

    CrashBreadcrumbs::log(QStringLiteral("first\nsecond"), QStringLiteral("a\nb"));
    // An empty category is kept and gives "[]"; only a call that leaves the argument out gets
    // "app".
    CrashBreadcrumbs::log(QStringLiteral("plain"), QString());
    CrashBreadcrumbs::log(QStringLiteral("default"));
    const auto lines = linesOf(CrashBreadcrumbs::snapshotData());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" [a b] first second"));
    EXPECT_TRUE(lines[1].endsWith(" [] plain"));
    EXPECT_TRUE(lines[2].endsWith(" [app] default"));
}

// A log file of `size` bytes once `lastLine` is appended: lines of 100 bytes, then the rest.
QByteArray prefillFor(qint64 size, qsizetype lastLine) {
    QByteArray bytes;
    // With 250 bytes to fill, the loop adds two lines of 100 and the last line gets 49 'y' and its
    // break. The rest has to be at least 1 byte, because that break is always written.
    const qint64 before = size - lastLine;
    while (bytes.size() + 100 <= before) bytes += QByteArray(99, 'x') + '\n';
    bytes += QByteArray(before - bytes.size() - 1, 'y') + '\n';
    return bytes;
}

// "<20-character stamp> [t] m\n"
constexpr qsizetype kShortLine = 20 + 5 + 1 + 1;

TEST_F(CrashBreadcrumbsTest, FileAtTheLimitIsKeptWhole) {
    // The appended line is 27 bytes long, so the file ends at exactly maxBytes. Finding the
    // prefill unchanged at its start shows that trimming begins only above the limit.
    const QByteArray prefill = prefillFor(CrashBreadcrumbs::maxBytes, kShortLine);
    writeLog(prefill);
    CrashBreadcrumbs::log(QStringLiteral("m"), QStringLiteral("t"));
    const QByteArray after = CrashBreadcrumbs::snapshotData();
    EXPECT_EQ(after.size(), CrashBreadcrumbs::maxBytes);
    EXPECT_TRUE(after.startsWith(prefill));
}

TEST_F(CrashBreadcrumbsTest, FilePastTheLimitKeepsItsNewestWholeLines) {
    const QByteArray prefill = prefillFor(CrashBreadcrumbs::maxBytes + 1, kShortLine);
    writeLog(prefill);
    // This brings the file one byte over the limit, the smallest size that must be trimmed.
    CrashBreadcrumbs::log(QStringLiteral("m"), QStringLiteral("t"));
    const QByteArray after = CrashBreadcrumbs::snapshotData();

    const auto lines = linesOf(after);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(" [t] m"));
    // What the trim keeps: after the first line break of the last 49,152 characters.
    const QByteArray whole = prefill + lines.last() + '\n';
    // The expected text takes the logged line from the result, since its time stamp can't be known
    // beforehand. Everything here is ASCII, so counting bytes equals counting characters. The cut
    // may fall inside a line, and that partial line is dropped up to its break.
    const QByteArray tail = whole.right(CrashBreadcrumbs::trimKeepCharacters);
    EXPECT_EQ(after, tail.mid(tail.indexOf('\n') + 1));
    EXPECT_LE(after.size(), CrashBreadcrumbs::trimKeepCharacters);
}

TEST_F(CrashBreadcrumbsTest, TailWithoutALineBreakEmptiesTheFile) {
    // With no break in the planted bytes, the new entry joins them into one long line. The only
    // break in the kept tail is then its last character, nothing follows it, and even the new
    // entry is lost. The file itself stays, with no content.
    writeLog(QByteArray(CrashBreadcrumbs::maxBytes, 'x'));
    CrashBreadcrumbs::log(QStringLiteral("m"), QStringLiteral("t"));
    EXPECT_TRUE(CrashBreadcrumbs::snapshotData().isEmpty());
    EXPECT_TRUE(QFile::exists(logPath()));
}

TEST_F(CrashBreadcrumbsTest, TornBytesDoNotStopTheTrim) {
    // A line cut off mid-character by a kill, in the part the trim keeps and in the part it drops.
    QByteArray prefill = prefillFor(CrashBreadcrumbs::maxBytes + 500, kShortLine);
    // Index 100 is the first byte of the second line. 0xC3 opens a two-byte character, but an 'x'
    // follows it; 0xFF can't occur in UTF-8 at all.
    prefill[100] = '\xC3';
    prefill[prefill.size() - 150] = '\xFF';
    writeLog(prefill);
    CrashBreadcrumbs::log(QStringLiteral("m"), QStringLiteral("t"));
    const QByteArray after = CrashBreadcrumbs::snapshotData();
    // U+FFFD takes three bytes where the bad byte took one, so the result may be slightly longer
    // than the number of characters kept.
    EXPECT_LT(after.size(), CrashBreadcrumbs::trimKeepCharacters + 8);
    EXPECT_TRUE(after.endsWith(" [t] m\n"));
    EXPECT_TRUE(after.contains("\xEF\xBF\xBD"));  // the bad byte, now U+FFFD
}

TEST_F(CrashBreadcrumbsTest, SnapshotOfNoFileIsEmptyAndCopiesAsAnEmptyFile) {
    EXPECT_TRUE(CrashBreadcrumbs::snapshotData().isEmpty());
    const fs::path target = CrashBreadcrumbs::logURL().parent_path() / "copy.log";
    {
        // The older text shows that the copy replaces its target even when there is nothing to
        // copy. The inner block closes the stream, so the text is on disk before copySnapshot
        // runs.
        std::ofstream old(target);
        old << "an older copy";
    }
    CrashBreadcrumbs::copySnapshot(target);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    fs::remove(target);
}

TEST_F(CrashBreadcrumbsTest, CopyHoldsTheLinesAndAMissingFolderThrows) {
    CrashBreadcrumbs::log(QStringLiteral("export_begin"), QStringLiteral("export"));
    const fs::path folder = CrashBreadcrumbs::logURL().parent_path();
    const fs::path target = folder / "report.log";
    CrashBreadcrumbs::copySnapshot(target);
    QFile copy(QString::fromStdString(target.string()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), CrashBreadcrumbs::snapshotData());
    fs::remove(target);

    // copySnapshot reports a missing folder by throwing and doesn't create it.
    EXPECT_THROW(CrashBreadcrumbs::copySnapshot(folder / "no such folder" / "report.log"), corvinelle::Error);
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
}

TEST_F(CrashBreadcrumbsTest, ConcurrentCallersKeepWholeLinesInTheirOrder) {
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The pattern
        // below reads a single digit for it, so kThreads can't go above 10.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) CrashBreadcrumbs::log(QString::number(i), QStringLiteral("t%1").arg(t));
        });
    }
    for (auto& thread : threads) thread.join();
    CrashBreadcrumbs::flush();

    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file has been trimmed many times; what is left is the newest whole lines.
    EXPECT_LE(bytes.size(), CrashBreadcrumbs::maxBytes);
    const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[t(\d)\] (\d+)$)"));
    std::map<int, int> lastSeen;
    for (const QByteArray& line : linesOf(bytes)) {
        const auto m = form.match(QString::fromUtf8(line));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int thread = m.captured(1).toInt(), index = m.captured(2).toInt();
        // The first line seen of a thread may have any number, as earlier ones can be trimmed
        // away. From then on each number must be one higher than the last, which catches lost,
        // doubled and swapped lines.
        if (auto it = lastSeen.find(thread); it != lastSeen.end()) {
            ASSERT_EQ(index, it->second + 1);
        }
        lastSeen[thread] = index;
    }
    // The file is a suffix of the order of the calls: a thread that shows at all shows through to
    // its last line.
    ASSERT_FALSE(lastSeen.empty());
    for (const auto& [thread, index] : lastSeen) EXPECT_EQ(index, kLines - 1) << thread;
}

TEST_F(CrashBreadcrumbsTest, ProcessThatFlushesBeforeExitingLosesNothing) {
    constexpr int kLines = 500;
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(testsupport::kBreadcrumbChildEnv), QString::number(kLines));
    child.setProcessEnvironment(env);
    // The test program starts itself again, and the variable tells the new process how many lines
    // to log. It writes to the same file that this process reads.
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    const auto lines = linesOf(CrashBreadcrumbs::snapshotData());
    // 500 lines of at most 33 bytes make at most 16,500 bytes, well below what a trim keeps, so
    // each one must still be there.
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; ++i) EXPECT_TRUE(lines[i].endsWith(" [child] " + QByteArray::number(i))) << i;
}

}  // namespace
}  // namespace corvinelle::shell
