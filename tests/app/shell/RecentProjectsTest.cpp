/*
 * Covers the list of recent projects at two levels. The first test passes paths straight to the
 * function that filters and orders them; the second changes the stored recents and reads the Open
 * Recent menu back. The files must really exist, because missing ones are left out, so a temporary
 * folder supplies them.
 */
#include "app/shell/RecentProjects.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>

#include "app/document/ProjectStore.h"
#include "app/model/AppModel.h"
#include "app/platform/desktop/RecentDocuments.h"
#include "app/platform/desktop/Settings.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/views/MainToolBar.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

// Clears what an interrupted run may have left, and removes the folder again when the test ends,
// including when an assertion returns early.
struct Folder {
    fs::path root = fs::temp_directory_path() / "recent-projects";
    Folder() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Folder() { fs::remove_all(root); }
    // The stream is a temporary, so the file is written and closed before the path is returned.
    fs::path file(const std::string& name) const {
        const fs::path path = root / name;
        std::ofstream(path) << "{}";
        return path;
    }
};

TEST(RecentProjects, KeepsExistingProjectFilesOncePutsLastFirstAndCapsAtTen) {
    Folder folder;
    const fs::path a = folder.file("a.corvinelle");
    const fs::path upper = folder.file("X.CORVINELLE");
    const fs::path legacy = folder.file("old.tessaline");
    const fs::path text = folder.file("a.txt");
    const fs::path gone = folder.root / "gone.corvinelle";

    // From six paths three remain: a.txt has the wrong extension, the second a is a repeat, and
    // gone does not exist. The extension is matched in any case, and the older one still counts.
    EXPECT_EQ(RecentProjects::recentProjectURLs({a, text, a, gone, upper, legacy}, std::nullopt),
              (std::vector<fs::path>{a, upper, legacy}));
    // A last project already listed keeps its place; a missing one is not added.
    EXPECT_EQ(RecentProjects::recentProjectURLs({a, upper}, upper), (std::vector<fs::path>{a, upper}));
    EXPECT_EQ(RecentProjects::recentProjectURLs({a}, gone), (std::vector<fs::path>{a}));

    std::vector<fs::path> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(folder.file("p" + std::to_string(i) + ".corvinelle"));
    const fs::path last = folder.file("last.corvinelle");
    const auto list = RecentProjects::recentProjectURLs(eleven, last);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), last);
    // The last project takes the first of ten places, leaving nine for p0 to p8; p9 and p10 are
    // cut off.
    EXPECT_EQ(list.back(), eleven[8]);
}

struct Window {
    model::AppModel model;
    CrashReportService crash{ProblemReportUi{}};
    MainWindow window{model, views::ToolbarActions{}};
    MenuCommands commands{window, model, crash, CommandHandlers{}};
    // Rebuilds the menu first, so the result reflects the stored recents at the time of the call.
    // Separators are skipped because they are not entries.
    QStringList entries() {
        commands.rebuildOpenRecent();
        QStringList texts;
        for (QAction* action : commands.openRecentMenu()->actions()) {
            if (!action->isSeparator()) texts << action->text();
        }
        return texts;
    }
};

TEST(RecentProjects, MenuListsEntriesAndClearMenuForgetsThem) {
    Folder folder;
    // The recents are stored outside the temporary folder, so earlier entries have to go before
    // the empty menu can be checked.
    RecentProjects::clear();
    Window w;
    EXPECT_EQ(w.entries(), QStringList{"No Recent Projects"});
    EXPECT_FALSE(w.commands.openRecentMenu()->actions().front()->isEnabled());

    platform::desktop::RecentDocuments::note(folder.file("b.corvinelle"));
    document::ProjectStore::rememberLastProject(folder.file("a.corvinelle"));
    // The last project comes before the noted document, and Clear Menu appears only when there is
    // something to clear.
    EXPECT_EQ(w.entries(), (QStringList{"a.corvinelle", "b.corvinelle", "Clear Menu"}));

    w.commands.action("clearRecent")->trigger();
    EXPECT_EQ(w.entries(), QStringList{"No Recent Projects"});

    // The older key is not cleared: its project still shows.
    platform::desktop::Settings::setText(document::ProjectStore::legacyLastProjectPathKey,
                                         folder.file("legacy.corvinelle").string());
    EXPECT_EQ(w.entries(), (QStringList{"legacy.corvinelle", "Clear Menu"}));
    // The clear command leaves this key alone, so it is removed by hand to keep it from showing up
    // in later tests.
    platform::desktop::Settings::remove(document::ProjectStore::legacyLastProjectPathKey);
}

}  // namespace
}  // namespace corvinelle::shell
