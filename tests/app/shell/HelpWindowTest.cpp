/*
 * Drives the help window and its view with real key and mouse events, then compares several
 * records of the same state: the rows listed, the rows highlighted, the selected topic id, the
 * title label and the text in the browser. The first test covers the single shared window and its
 * lifetime, while the others build a view directly. The search test is one continuous sequence in
 * which each step starts from the field text and selection left by the one before.
 */
#include "app/shell/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QRegularExpression>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "app/brand/AppVersion.h"
#include "app/shell/HelpCatalog.h"
#include "app/shell/HelpView.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

QStringList listed(const HelpView& view) {
    QStringList titles;
    for (int i = 0; i < view.topicList()->count(); ++i) titles.push_back(view.topicList()->item(i)->text());
    return titles;
}

// Reads the list widget's own selection, apart from the topic id the view reports, so a test can
// notice the two drifting apart.
QStringList highlighted(const HelpView& view) {
    QStringList titles;
    for (const QListWidgetItem* item : view.topicList()->selectedItems()) titles.push_back(item->text());
    return titles;
}

QString shownText(const HelpView& view) { return view.browser()->document()->toPlainText(); }

// A word that only one shipped topic holds.
QString wordOnlyIn(const QString& id) {
    // Looks for a word by running the real search on each candidate and accepting it only if this
    // topic is the sole result. Words under six characters are skipped. The id must exist in the
    // catalog, since the topic is dereferenced directly; an empty string means no word qualified.
    for (const QString& word : HelpCatalog::topic(id)->body.split(QRegularExpression(QStringLiteral("\\W+")))) {
        if (word.size() < 6) continue;
        const auto found = HelpCatalog::search(word);
        if (found.size() == 1 && found.front().id == id) return word;
    }
    return {};
}

// Adds to whatever the field already holds. Nothing is cleared first, so successive calls build up
// one search text.
void type(HelpView& view, const QString& text) {
    view.searchField()->setFocus();
    QTest::keyClicks(view.searchField(), text);
}

TEST(HelpWindow, OpensOnceOnQuickStartWithItsBrandBars) {
    HelpWindow::showOrRaise();
    QWidget* window = HelpWindow::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->objectName(), QStringLiteral("help"));
    EXPECT_EQ(window->windowTitle(), HelpCatalog::brandHelpTitle());
    EXPECT_EQ(window->size(), QSize(820, 560));
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    // A second call must reuse the existing window, so the pointer stays the same.
    HelpWindow::showOrRaise();
    EXPECT_EQ(HelpWindow::window(), window);

    auto* view = window->findChild<HelpView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTopicID(), QStringLiteral("quick-start"));
    EXPECT_EQ(highlighted(*view), QStringList{QStringLiteral("Quick Start")});
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Quick Start"));
    EXPECT_TRUE(shownText(*view).startsWith(QStringLiteral("Quick Start")));
    EXPECT_EQ(view->browser()->verticalScrollBar()->value(), 0);
    // The shipped catalog has nine topics; adding or removing one means changing this count here
    // and in the search test.
    EXPECT_EQ(listed(*view).size(), 9);
    EXPECT_EQ(view->headerText(), HelpCatalog::brandHelpTitle());
    EXPECT_EQ(view->footerText(), brand::AppVersion::aboutLabel());
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search Help"));
    EXPECT_GE(view->sidebar()->width(), HelpView::sidebarMinimumWidth);
    EXPECT_LE(view->sidebar()->width(), HelpView::sidebarMaximumWidth);
    testsupport::saveGrab(*window, QStringLiteral("shell"), QStringLiteral("help-quick-start"));
    // Capturing the whole screen is done only on X11. The pause gives the window system time to
    // draw the window before the picture is taken.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QTest::qWait(300);
        testsupport::saveGrab(window->screen()->grabWindow(0).toImage(), QStringLiteral("shell"),
                              QStringLiteral("help-screen-quick-start"));
    }
    // Deleting the window must also reset the shared pointer, otherwise a later call would work on
    // a destroyed object.
    delete window;
    EXPECT_EQ(HelpWindow::window(), nullptr);
}

TEST(HelpWindow, SearchKeepsTheSelectionOnAListedTopic) {
    HelpView view;
    view.resize(820, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString word = wordOnlyIn(QStringLiteral("music"));
    // Stops if the help texts leave no word unique to Music, since an empty search would list
    // every topic.
    ASSERT_FALSE(word.isEmpty());

    // A word only Music holds: the list narrows to it and the selection follows.
    type(view, word.left(word.size() - 2));
    // The last two letters arrive separately, so the filter runs on a shorter, possibly wider
    // match first and must still settle on Music alone.
    type(view, word.right(2));
    EXPECT_EQ(listed(view), QStringList{QStringLiteral("Music")});
    EXPECT_EQ(view.selectedTopicID(), QStringLiteral("music"));
    EXPECT_EQ(highlighted(view), QStringList{QStringLiteral("Music")});
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Music"));
    EXPECT_TRUE(shownText(view).startsWith(QStringLiteral("Music")));
    testsupport::saveGrab(view, QStringLiteral("shell"), QStringLiteral("help-search"));
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QTest::qWait(300);
        testsupport::saveGrab(view.screen()->grabWindow(0).toImage(), QStringLiteral("shell"),
                              QStringLiteral("help-screen-search"));
    }

    // No match: an empty list, and the default topic shown.
    type(view, QStringLiteral("zzqx"));
    EXPECT_TRUE(listed(view).isEmpty());
    EXPECT_EQ(view.selectedTopicID(), QStringLiteral("quick-start"));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Quick Start"));

    // Cleared: every topic again, Quick Start selected.
    view.searchField()->clear();
    EXPECT_EQ(listed(view).size(), 9);
    EXPECT_EQ(highlighted(view), QStringList{QStringLiteral("Quick Start")});

    // Choosing a row by mouse, then a blank search, keeps that row.
    QListWidget* list = view.topicList();
    // Row 7 is Export only while all nine topics are listed, so the search has to be cleared
    // first. Item rectangles are in viewport coordinates, which is why the click goes to the
    // viewport and not to the list.
    const QRect exportRow = list->visualItemRect(list->item(7));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, exportRow.center());
    EXPECT_EQ(view.selectedTopicID(), QStringLiteral("export"));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Export"));
    // Spaces alone count as no search, so the list is not filtered and the selection is not reset
    // to the default.
    type(view, QStringLiteral("   "));
    EXPECT_EQ(listed(view).size(), 9);
    EXPECT_EQ(view.selectedTopicID(), QStringLiteral("export"));
    EXPECT_EQ(highlighted(view), QStringList{QStringLiteral("Export")});

    // A cleared list selection shows the first listed topic, with no row highlighted.
    list->clearSelection();
    // No selection is distinct from the default one: the id is empty although the page falls back
    // to Quick Start.
    EXPECT_EQ(view.selectedTopicID(), std::nullopt);
    EXPECT_TRUE(highlighted(view).isEmpty());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Quick Start"));
}

TEST(HelpWindow, TextStaysWithinItsWidthOnAWideWindow) {
    HelpView view;
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTextDocument* document = view.browser()->document();
    // Asking for the size forces the layout, so the block rectangles read below are up to date.
    document->documentLayout()->documentSize();
    double widest = 0;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        widest = std::max(widest, document->documentLayout()->blockBoundingRect(b).width());
    // The lower bound shows that the column really uses the wide window; without it a collapsed
    // layout would pass the upper limit.
    EXPECT_GT(widest, 500);
    EXPECT_LE(widest, HelpView::textMaximumWidth);
    // From the leading edge: the text starts 32 in.
    EXPECT_EQ(document->documentLayout()->blockBoundingRect(document->begin()).left(), HelpView::textMarginX);

    // The smallest size the help window allows, where the sidebar must still keep its minimum
    // width.
    view.resize(720, 480);
    EXPECT_GE(view.sidebar()->width(), HelpView::sidebarMinimumWidth);
}

}  // namespace
}  // namespace corvinelle::shell
