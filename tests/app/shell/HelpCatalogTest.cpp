/*
 * Checks how HelpCatalog loads Markdown topics from a list of folders, searches them and keeps the
 * brand word in one piece. The fixture writes small topic files to a folder of its own, and
 * LogCapture gathers what loading reports, so a test can compare both the topics and the exact
 * messages. The last test leaves the temporary files aside and examines the topics built into the
 * program, including how they come out of HelpMarkdownParser.
 */
#include "app/shell/HelpCatalog.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/HelpMarkdownParser.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

// This is the order in which loaded topics must appear, and a topic's order field is its index
// here, counted from 0: "deck" has 5.
const QStringList allIds = {"quick-start", "library", "timeline", "music", "effects",
                            "deck",        "title",   "export",   "shortcuts"};

QStringList idsOf(const QList<HelpTopic>& topics) {
    QStringList ids;
    for (const HelpTopic& t : topics) ids.push_back(t.id);
    return ids;
}

// Collects what the help category logs while it lives.
class LogCapture {
public:
    LogCapture() {
        // The list outlives each capture, so it is emptied before the handler goes in; otherwise a
        // test would see the messages of an earlier one.
        lines() = {};
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function as message handler, with no object attached, so the captured lines
    // have to be static. All captures share them, so only one should be alive at a time.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    // Messages of other categories are dropped and not passed on. The prefix keeps the level, so a
    // test also notices when something is no longer logged as critical.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (QString::fromUtf8(context.category) == QStringLiteral("app.corvinelle.Corvinelle.Help"))
            lines().push_back((type == QtCriticalMsg ? QStringLiteral("error: ") : QStringLiteral("other: ")) + message);
    }
    QtMessageHandler previous_;
};

class HelpCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. The folder is
        // removed first in case an earlier run with the same id left one behind.
        dir_ = QString::fromStdString(
            (fs::path(CORVINELLE_TEST_TMP) / ("help-catalog-" + std::to_string(::getpid()))).string());
        QDir(dir_).removeRecursively();
        QDir().mkpath(dir_);
    }
    void TearDown() override { QDir(dir_).removeRecursively(); }

    // An empty folder argument means the test's own folder. An existing file is overwritten, which
    // a test below uses to spoil a good topic.
    void write(const QString& id, const QByteArray& bytes, const QString& folder = {}) {
        const QString target = (folder.isEmpty() ? dir_ : folder) + QLatin1Char('/') + id + QStringLiteral(".md");
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeAll(const QStringList& ids) {
        for (const QString& id : ids) write(id, ("# " + id + "\n\nAbout " + id + ".\n").toUtf8());
    }
    QString dir_;
};

TEST_F(HelpCatalogTest, LoadsEveryTopicInManifestOrderWithoutLogging) {
    writeAll(allIds);
    LogCapture log;
    const auto topics = HelpCatalog::loadTopics({dir_});
    EXPECT_EQ(idsOf(topics), allIds);
    // The title is not taken from the file: its heading is "# deck". The body is passed on
    // unchanged, heading included.
    EXPECT_EQ(topics[5].title, QStringLiteral("Deck of Cards"));
    EXPECT_EQ(topics[5].order, 5);
    EXPECT_EQ(topics[5].body, QStringLiteral("# deck\n\nAbout deck.\n"));
    EXPECT_TRUE(LogCapture::lines().isEmpty());
}

TEST_F(HelpCatalogTest, TheFirstFolderHoldingATopicWins) {
    const QString second = dir_ + QStringLiteral("/second");
    QDir().mkpath(second);
    write(QStringLiteral("music"), "second", second);
    write(QStringLiteral("library"), "second", second);
    write(QStringLiteral("library"), "first");
    LogCapture log;
    // "library" is in both folders and comes from the earlier one, while "music" is found only in
    // the later one. A folder that doesn't exist is skipped. The result follows the topic order,
    // although "music" was written first.
    const auto topics = HelpCatalog::loadTopics({dir_ + QStringLiteral("/nowhere"), dir_, second});
    ASSERT_EQ(idsOf(topics), (QStringList{"library", "music"}));
    EXPECT_EQ(topics[0].body, QStringLiteral("first"));
    EXPECT_EQ(topics[1].body, QStringLiteral("second"));
}

TEST_F(HelpCatalogTest, MissingAndUnreadableTopicsAreDroppedAndLogged) {
    QStringList present = allIds;
    present.removeAll(QStringLiteral("music"));
    present.removeAll(QStringLiteral("library"));
    writeAll(present);
    write(QStringLiteral("effects"), "caf\xC3\xA9 \xFF\xFE broken");  // not UTF-8
    // The name exists but can't be read as a file, so the topic must be reported as unreadable and
    // not as missing.
    QDir().mkpath(dir_ + QStringLiteral("/library.md"));                // a folder by the file's name
    LogCapture log;
    const auto topics = HelpCatalog::loadTopics({dir_});
    EXPECT_EQ(idsOf(topics), (QStringList{"quick-start", "timeline", "deck", "title", "export", "shortcuts"}));
    // The messages come in topic order, not grouped by kind, and each failure costs only its own
    // topic: six of the nine remain.
    EXPECT_EQ(LogCapture::lines(), (QStringList{"error: Unreadable Help topic: library.md",
                                                "error: Missing Help topic: music.md",
                                                "error: Unreadable Help topic: effects.md"}));
}

TEST_F(HelpCatalogTest, NoTopicsGiveTheFallbackAndTheDefaultFallsBackToTheFirst) {
    LogCapture log;
    const auto none = HelpCatalog::loadTopics({dir_});
    // One message for each of the nine topics, then one for the fallback.
    ASSERT_EQ(LogCapture::lines().size(), 10);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(LogCapture::lines()[i], QStringLiteral("error: Missing Help topic: ") + allIds[i] + QStringLiteral(".md"));
    EXPECT_EQ(LogCapture::lines().back(), QStringLiteral("error: No Help topics loaded; showing fallback content"));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.front().id, QStringLiteral("quick-start"));
    EXPECT_EQ(none.front().title, QStringLiteral("Help"));
    // The length pins the fallback text without repeating it here.
    EXPECT_EQ(none.front().body.toUtf8().size(), 93);
    EXPECT_EQ(HelpCatalog::defaultTopicIn(none), none.front());

    QStringList rest = allIds;
    rest.removeFirst();
    writeAll(rest);
    const auto withoutQuickStart = HelpCatalog::loadTopics({dir_});
    // With quick-start absent the default is the first topic that did load, which is "library".
    EXPECT_EQ(HelpCatalog::defaultTopicIn(withoutQuickStart)->title, QStringLiteral("Library"));
}

TEST_F(HelpCatalogTest, SearchMatchesTitlesAndBodiesIgnoringCaseButNotMarks) {
    write(QStringLiteral("quick-start"), "Start here.");
    write(QStringLiteral("music"), "Add songs to the playlist.");
    write(QStringLiteral("effects"), "Light leaks and a caf\xC3\xA9 look.");
    write(QStringLiteral("export"), "Write the movie with its MUSIC.");
    const auto topics = HelpCatalog::loadTopics({dir_});

    // A search text of nothing but white space counts as no search and returns all topics.
    EXPECT_EQ(HelpCatalog::searchIn(topics, QStringLiteral(" \n\t ")), topics);
    // "music" is found by its title, since its body doesn't contain the word, and "export" by its
    // body. The spaces around the search text are ignored.
    EXPECT_EQ(idsOf(HelpCatalog::searchIn(topics, QStringLiteral(" MUSIC "))), (QStringList{"music", "export"}));
    // Ids are not searched, only titles and bodies.
    EXPECT_EQ(idsOf(HelpCatalog::searchIn(topics, QStringLiteral("quick-start"))), QStringList{});
    EXPECT_EQ(idsOf(HelpCatalog::searchIn(topics, QStringLiteral("cafe"))), QStringList{});
    // Here the accent is a separate combining character, while the file has the single character.
    // Both spellings must match, although a plain "e" in the search above does not.
    EXPECT_EQ(idsOf(HelpCatalog::searchIn(topics, QString::fromUtf8("cafe\xCC\x81"))), QStringList{"effects"});
    EXPECT_EQ(idsOf(HelpCatalog::searchIn(topics, QString::fromUtf8("CAF\xC3\x89"))), QStringList{"effects"});
}

TEST(HelpCatalog, BrandWordsAndTheShippedTopics) {
    // Ten ASCII letters and one U+2060 word joiner, which takes three bytes in UTF-8, make 13.
    EXPECT_EQ(HelpCatalog::brandWord().toUtf8().size(), 13);
    EXPECT_EQ(HelpCatalog::brandWord().remove(QChar(0x2060)), QStringLiteral("Corvinelle"));
    EXPECT_EQ(HelpCatalog::brandHelpTitle(), HelpCatalog::brandWord() + QStringLiteral(" Help"));
    // Only the exact spelling is replaced, and two brand words with nothing between them are both
    // found.
    const QString text = QStringLiteral("Corvinelle, corvinelle, CORVINELLE and CorvinelleCorvinelle");
    const QString once = HelpCatalog::preventBrandHyphenation(text);
    EXPECT_EQ(once, HelpCatalog::brandWord() + QStringLiteral(", corvinelle, CORVINELLE and ") + HelpCatalog::brandWord() +
                        HelpCatalog::brandWord());
    // A second pass must change nothing, so text may go through more than once without gathering
    // joiners.
    EXPECT_EQ(HelpCatalog::preventBrandHyphenation(once), once);

    // The topics compiled into the program.
    LogCapture log;
    // The capture is set up before this call, so that messages from loading the built-in topics
    // are caught.
    const auto& shipped = HelpCatalog::topics();
    EXPECT_EQ(idsOf(shipped), allIds);
    EXPECT_TRUE(LogCapture::lines().isEmpty()) << LogCapture::lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(HelpCatalog::defaultTopic()->id, QStringLiteral("quick-start"));
    EXPECT_EQ(HelpCatalog::topic(QStringLiteral("music"))->title, QStringLiteral("Music"));
    // Ids are matched with their letter case, and an unknown one gives no topic.
    EXPECT_EQ(HelpCatalog::topic(QStringLiteral("Music")), std::nullopt);
    for (const HelpTopic& t : shipped) {
        SCOPED_TRACE(t.id.toStdString());
        // The shipped help must not name the Command key, neither in full nor in its short form.
        EXPECT_FALSE(t.body.contains(QStringLiteral("Command")));
        EXPECT_FALSE(t.body.contains(QStringLiteral("Cmd")));
        const auto blocks = HelpMarkdownParser::blocks(t.body);
        EXPECT_GE(blocks.size(), 3);
        // A block without items is checked through its text. A "#", a fence or a "|" still at the
        // start means that the parser took a heading, code block or table for plain text.
        for (const HelpMarkdownBlock& b : blocks)
            for (const QString& text : b.items.isEmpty() ? QStringList{b.text} : b.items)
                for (const char* stray : {"#", "```", "|"}) EXPECT_FALSE(text.startsWith(QLatin1String(stray))) << stray;
    }
}

}  // namespace
}  // namespace corvinelle::shell
