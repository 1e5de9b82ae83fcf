/*
 * Builds the menu bar and ties each action to a handler, the model, a service or the focused text
 * input. add() gives an action its name, shortcut and first enabled state; action() finds it again
 * by that name. From then on refresh() keeps the Edit items in step with the model and the
 * keyboard focus, and rebuildOpenRecent() refills the recent projects. refresh() uses the actions
 * it looks up without a null check, so it must not run before the Edit menu is complete.
 */
#include "app/shell/MenuCommands.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/model/AppModel.h"
#include "app/platform/desktop/TextInputFocus.h"
#include "app/shell/AppAbout.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/HelpCatalog.h"
#include "app/shell/HelpWindow.h"
#include "app/shell/RecentProjects.h"

namespace corvinelle::shell {

namespace {
const QString importMusicTip = QStringLiteral(
    "Import your own music — only use tracks you have the rights to. Corvinelle does not claim ownership of imported "
    "audio.");
}  // namespace

// The window is the QObject parent and so owns this object. The menus read handlers_, because the
// parameter has been moved from by the time the body runs.
MenuCommands::MenuCommands(QMainWindow& window, model::AppModel& model, CrashReportService& crashReports,
                           CommandHandlers handlers)
    : QObject(&window), window_(window), model_(model), crashReports_(crashReports), handlers_(std::move(handlers)) {
    QMenuBar* bar = window_.menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, QStringLiteral("newProject"), QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_N), handlers_.newProject);
    add(file, QStringLiteral("openProject"), QStringLiteral("Open…"), QKeySequence(Qt::CTRL | Qt::Key_O),
        handlers_.openProject);
    file->addSeparator();
    openRecent_ = file->addMenu(QStringLiteral("Open Recent"));
    openRecent_->setObjectName(QStringLiteral("openRecent"));
    // The submenu and the action that opens it share one name; action() returns the action
    // straight from openRecent_.
    openRecent_->menuAction()->setObjectName(QStringLiteral("openRecent"));
    // Refilled on each opening, so projects added since the last one appear.
    connect(openRecent_, &QMenu::aboutToShow, this, &MenuCommands::rebuildOpenRecent);
    add(file, QStringLiteral("closeProject"), QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W),
        handlers_.closeProject);
    file->addSeparator();
    // A lambda is never an empty handler, so Save and Save As start out enabled, and refresh()
    // doesn't touch them.
    add(file, QStringLiteral("saveProject"), QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { model_.saveProject(); });
    add(file, QStringLiteral("saveProjectAs"), QStringLiteral("Save As…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { model_.saveProjectAs(); });
    file->addSeparator();
    add(file, QStringLiteral("importMedia"), QStringLiteral("Import Media…"), {}, handlers_.importMedia);
    QAction* music = add(file, QStringLiteral("importMusic"), QStringLiteral("Import Music…"), {}, handlers_.importMusic);
    music->setToolTip(importMusicTip);
    music->setStatusTip(importMusicTip);
    // A QMenu doesn't show its actions' tool tips by default; without this the import note
    // wouldn't pop up over the item.
    file->setToolTipsVisible(true);
    file->addSeparator();
    add(file, QStringLiteral("quit"), QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
        [] { QApplication::quit(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    // The focused text input is tried first, and the project's undo runs when that call returns
    // false. The handler is tested here because add() sees just the lambda, which is non-empty
    // even if no undo handler was given.
    add(edit, QStringLiteral("undo"), QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        if (!platform::desktop::undoFocusedTextInput() && handlers_.undo) handlers_.undo();
    });
    // Ctrl+Shift+Z only: Ctrl+Y is a shortcut of its own elsewhere.
    add(edit, QStringLiteral("redo"), QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] {
        if (!platform::desktop::redoFocusedTextInput() && handlers_.redo) handlers_.redo();
    });
    edit->addSeparator();
    // The strings are the names of slots on the focused widget, so they must match those exactly.
    add(edit, QStringLiteral("cut"), QStringLiteral("Cut"), QKeySequence::Cut, [] { sendToTextInput("cut"); });
    add(edit, QStringLiteral("copy"), QStringLiteral("Copy"), QKeySequence::Copy, [] { sendToTextInput("copy"); });
    add(edit, QStringLiteral("paste"), QStringLiteral("Paste"), QKeySequence::Paste, [] { sendToTextInput("paste"); });
    add(edit, QStringLiteral("selectAll"), QStringLiteral("Select All"), QKeySequence::SelectAll,
        [] { sendToTextInput("selectAll"); });
    add(edit, QStringLiteral("delete"), QStringLiteral("Delete"), QKeySequence(Qt::Key_Backspace),
        handlers_.deleteSelection);

    QMenu* playback = bar->addMenu(QStringLiteral("&Playback"));
    playback->setObjectName(QStringLiteral("playbackMenu"));
    add(playback, QStringLiteral("playPause"), QStringLiteral("Play"), {}, handlers_.togglePlayback);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(help, QStringLiteral("help"), HelpCatalog::brandHelpTitle() + QStringLiteral("…"),
        QKeySequence(Qt::CTRL | Qt::Key_Slash), [] {
            // Logged before the window is built, so the entry precedes anything that happens while
            // it opens.
            CrashBreadcrumbs::log(QStringLiteral("open_help"), QStringLiteral("ui"));
            HelpWindow::showOrRaise();
        });
    help->addSeparator();
    add(help, QStringLiteral("reportProblem"), QStringLiteral("Report a Problem…"), {},
        [this] { crashReports_.reportProblemFromMenu(); });
    help->addSeparator();
    add(help, QStringLiteral("about"), QStringLiteral("About Corvinelle"), {}, [] { AppAbout::present(); });

    // A braced list needs a single element type, so the signals in it must share one signature; a
    // signal with another needs its own connect().
    for (auto signal : {&model::AppModel::canUndoChanged, &model::AppModel::canRedoChanged,
                        &model::AppModel::undoMenuTitleChanged, &model::AppModel::redoMenuTitleChanged,
                        &model::AppModel::selectedClipIdsChanged, &model::AppModel::selectedPlaylistItemIdsChanged,
                        &model::AppModel::selectedPlaylistItemIdChanged, &model::AppModel::timelineChanged}) {
        connect(&model_, signal, this, &MenuCommands::refresh);
    }
    // Whether a text input has the focus decides about Undo, Redo and the clipboard items, and the
    // model doesn't signal that.
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::refresh);
    // Reads the states once more as the menu opens, for changes that none of the signals above
    // announce.
    connect(edit, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    // Filled now as well, so that the submenu has its items before it is first opened.
    rebuildOpenRecent();
    refresh();
}

// An empty handler leaves the action disabled and unconnected. The enabled state is taken before
// the handler is moved into the connection, since a moved-from function can't be relied on to
// still test true.
QAction* MenuCommands::add(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut,
                           std::function<void()> handler) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    action->setEnabled(bool(handler));
    if (handler) connect(action, &QAction::triggered, this, std::move(handler));
    // Menu shortcuts work while the menu bar is hidden or native.
    window_.addAction(action);
    return action;
}

// Searches the window's whole object tree, so a name must be unique among its actions.
// setPlaying() and refresh() use the result unchecked: renaming an action in the constructor means
// renaming it there too.
QAction* MenuCommands::action(const QString& name) const {
    if (name == QStringLiteral("openRecent")) return openRecent_->menuAction();
    return window_.findChild<QAction*>(name);
}

// Calls the slot by name through the meta-object, so text widgets need no common base class. The
// result is also false when the focused object has no such slot.
bool MenuCommands::sendToTextInput(const char* method) {
    if (!platform::desktop::isTextInputFocused()) return false;
    return QMetaObject::invokeMethod(QApplication::focusObject(), method);
}

void MenuCommands::setPlaying(bool playing) {
    action(QStringLiteral("playPause"))->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// While a text input has the focus, Undo and Redo are enabled whatever the model says, though
// their titles still come from the model. Without that focus they need both a possible step and a
// handler: canUndo() true with no undo handler stays disabled.
void MenuCommands::refresh() {
    const bool typing = platform::desktop::isTextInputFocused();
    QAction* undo = action(QStringLiteral("undo"));
    undo->setText(model_.undoMenuTitle());
    undo->setEnabled(typing || (model_.canUndo() && handlers_.undo));
    QAction* redo = action(QStringLiteral("redo"));
    redo->setText(model_.redoMenuTitle());
    redo->setEnabled(typing || (model_.canRedo() && handlers_.redo));
    // These four act on text inputs alone, so the focus by itself decides.
    for (const char* name : {"cut", "copy", "paste", "selectAll"}) action(QString::fromLatin1(name))->setEnabled(typing);
    action(QStringLiteral("delete"))->setEnabled(handlers_.deleteSelection && model_.canDeleteSelection());
}

void MenuCommands::rebuildOpenRecent() {
    openRecent_->clear();
    const auto projects = RecentProjects::current();
    // An empty list gets one disabled line as a placeholder and no Clear Menu item.
    if (projects.empty()) {
        QAction* none = openRecent_->addAction(QStringLiteral("No Recent Projects"));
        none->setObjectName(QStringLiteral("noRecentProjects"));
        none->setEnabled(false);
        return;
    }
    for (const auto& project : projects) {
        // Shows the file name alone; the full path goes into the action's data, which tells apart
        // projects of the same name in different folders.
        QAction* item = openRecent_->addAction(QString::fromStdString(project.filename().string()));
        item->setData(QString::fromStdString(project.string()));
        item->setEnabled(bool(handlers_.openRecent));
        // The path is captured by value, because the list it comes from is gone when the item is
        // chosen.
        if (handlers_.openRecent) connect(item, &QAction::triggered, this, [this, project] { handlers_.openRecent(project); });
    }
    openRecent_->addSeparator();
    QAction* clear = openRecent_->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    connect(clear, &QAction::triggered, this, [this] {
        RecentProjects::clear();
        rebuildOpenRecent();
    });
}

}  // namespace corvinelle::shell
