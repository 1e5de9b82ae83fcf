/*
 * Puts the application together and runs its session. The constructor builds the model, the
 * playback controller, the window and the menu commands and joins them by callbacks; launch() then
 * shows the window, attaches playback and starts the restore. Toolbar, menu and open requests all
 * end in calls on the same model and controller. Asynchronous model work is spawned on lifetime_,
 * which the destructor cancels before it takes the window down. finishSession() writes the last
 * edits when the application quits.
 */
#include "app/shell/CorvinelleApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>
#include <QVariant>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/DocumentWriter.h"
#include "app/model/AppModel.h"
#include "app/platform/async/Task.h"
#include "app/platform/desktop/DesktopActions.h"
#include "app/playback/PlaybackController.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/views/ContentView.h"
#include "app/views/ControlsBar.h"
#include "app/views/FileChooserDialogs.h"
#include "app/views/LibrarySidebar.h"
#include "app/views/MainToolBar.h"
#include "app/views/PlaybackPlayPauseToolbarButton.h"
#include "app/views/SlideshowPreview.h"
#include "app/views/RedoShortcut.h"

namespace corvinelle::shell {

namespace {
const QString openFlag = QStringLiteral("--open");
}  // namespace

// Puts the open flag before a bare first argument: "app trip" becomes "app --open trip". A first
// argument that starts with a dash, or no argument at all, leaves the list as it is.
QStringList CorvinelleApp::launchArguments(const QStringList& arguments) {
    QStringList result = arguments;
    if (result.size() >= 2 && !result[1].startsWith(QLatin1Char('-'))) result.insert(1, openFlag);
    return result;
}

// Starts at 1 to pass over the program name and drops whatever begins with a dash. Relative paths
// are resolved against the current directory at the time of the call; whether the files exist is
// not checked.
QStringList CorvinelleApp::fileArguments(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == openFlag) continue;
        if (arguments[i].startsWith(QLatin1Char('-'))) continue;
        paths.push_back(QFileInfo(arguments[i]).absoluteFilePath());
    }
    return paths;
}

// The window takes the model, and the commands take the window, the model and the crash reports,
// so those members must be built first. Members are initialised in the order the class declares
// them, not in the order of this list, so keep the declarations in step.
CorvinelleApp::CorvinelleApp(QStringList arguments, std::unique_ptr<CrashReportService> crashReports, QObject* parent)
    : QObject(parent),
      arguments_(launchArguments(arguments)),
      model_(std::make_unique<model::AppModel>()),
      playback_(std::make_unique<playback::PlaybackController>()),
      crashReports_(std::move(crashReports)),
      window_(std::make_unique<MainWindow>(*model_, toolbarActions())),
      commands_(new MenuCommands(*window_, *model_, *crashReports_, commandHandlers())) {
    // The views need not end in a null character, so their lengths are passed along.
    model_->setBreadcrumbHook([](std::string_view message, std::string_view category) {
        CrashBreadcrumbs::log(QString::fromUtf8(message.data(), qsizetype(message.size())),
                              QString::fromUtf8(category.data(), qsizetype(category.size())));
    });
    model_->setFileChooser(std::make_shared<views::FileChooserDialogs>(window_.get()));
    model_->setExportAnnouncer([](const std::filesystem::path& movie) {
        platform::desktop::DesktopActions::playSound(u"Glass");
        platform::desktop::DesktopActions::revealInFileManager(movie);
        platform::desktop::DesktopActions::openWithDefaultApplication(
            QUrl::fromLocalFile(QString::fromStdString(movie.string())));
    });
    window_->content()->setDeleteSelection([this] { model_->deleteSelection(); });
    auto* preview = new views::SlideshowPreview(*model_, *playback_);
    preview->setFocusSetter([this](const std::string& clipId, QPointF normalized) {
        async::spawn(model_->setFocus(clipId, normalized.x(), normalized.y()), lifetime_);
    });
    // Adding a widget to a slot's layout makes the slot its parent, so the window owns the
    // preview, and likewise the controls and the library below.
    window_->content()->previewSlot()->layout()->addWidget(preview);
    window_->content()->installTimelineStrip(*playback_);
    // Another clip count or length: the clock takes the new running time (the rebuild that
    // changed it asks for the sound reload itself).
    connect(window_->content(), &views::ContentView::timelineStripKeyChanged, playback_.get(),
            [this] { playback_->syncDuration(false); });
    window_->content()->controlsSlot()->layout()->addWidget(new views::ControlsBar(*model_, *playback_));
    auto* library = new views::LibrarySidebar(*model_, *playback_);
    window_->content()->sidebarSlot()->layout()->addWidget(library);
    connect(library, &views::LibrarySidebar::playlistSelectionNoted, playback_.get(),
            &playback::PlaybackController::musicSelectionDidChange);
    // Saving is tied to the quit signal, when the model and the window still exist, and not to the
    // destructor.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CorvinelleApp::finishSession);
    new views::RedoShortcut(*model_, lifetime_, this);  // Ctrl+Y, beside the menu's Ctrl+Shift+Z
    // The menu and the toolbar button both follow the controller's signal, so a toggle from either
    // one shows in both.
    connect(playback_.get(), &playback::PlaybackController::isPlayingChanged, this, [this] {
        commands_->setPlaying(playback_->isPlaying());
        window_->toolBar()->playPauseButton()->setPlaying(playback_->isPlaying());
    });
    bridge::NotificationHub::instance().observe(QString(bridge::corvinelleOpenProjectURLs), this,
                                                [this](const QVariant& value) {
                                                    // One project is open at a time: the first local file wins.
                                                    for (const QUrl& url : value.value<QList<QUrl>>()) {
                                                        if (!url.isLocalFile()) continue;
                                                        open(url.toLocalFile().toStdString());
                                                        return;
                                                    }
                                                });
}

// Cancelling comes first, so spawned work is told to stop before the window and the model it may
// use are gone.
CorvinelleApp::~CorvinelleApp() {
    lifetime_.cancel();
    // The window's views hold the model: they go first.
    window_.reset();
}

// Called while the window is still being built, so the actions only capture this; they look up the
// members when they are triggered.
views::ToolbarActions CorvinelleApp::toolbarActions() {
    views::ToolbarActions actions;
    actions.togglePlayback = [this] { playback_->toggle(); };
    actions.importMedia = [this] { model_->importMedia(); };
    actions.exportMovie = [this] { model_->exportMovie(); };
    actions.importMusic = [this] { model_->addMusic(); };
    return actions;
}

CommandHandlers CorvinelleApp::commandHandlers() {
    CommandHandlers handlers;
    // New and Close stop playback at the start, write the project's last edits (not dropped),
    // reset, and give the clock the empty project's length.
    handlers.newProject = [this] { resetProject([this] { model_->newProject(); }); };
    handlers.openProject = [this] { model_->openProject(); };
    handlers.openRecent = [this](const std::filesystem::path& file) { open(file); };
    handlers.closeProject = [this] { resetProject([this] { model_->closeProject(); }); };
    handlers.importMedia = [this] { model_->importMedia(); };
    handlers.importMusic = [this] { model_->addMusic(); };
    handlers.deleteSelection = [this] { model_->deleteSelection(); };
    handlers.togglePlayback = [this] { playback_->toggle(); };
    // Undo and redo are tasks: the handler returns at once, and the work is bound to lifetime_.
    handlers.undo = [this] { async::spawn(model_->undoEditing(), lifetime_); };
    handlers.redo = [this] { async::spawn(model_->redoEditing(), lifetime_); };
    return handlers;
}

// The order matters. The flush has to come before reset() replaces the project whose edits are
// waiting, and the duration is synced last because the new length exists only after the reset.
void CorvinelleApp::resetProject(const std::function<void()>& reset) {
    playback_->pause();
    playback_->seek(0.0);
    model_->flushPendingAutosave();
    reset();
    playback_->syncDuration(true);
}

// Returns before the project is loaded; the loading runs as a task on lifetime_.
void CorvinelleApp::open(const std::filesystem::path& file) {
    async::spawn(model_->openProject(file), lifetime_);
}

void CorvinelleApp::launch() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    crashReports_->markSessionStarted();
    // The service is also the timer's context object: if it is destroyed before the delay is over,
    // the call is dropped and the captured pointer is not used.
    QTimer::singleShot(crashCheckDelayMs, crashReports_.get(), [service = crashReports_.get()] {
        service->checkForCrashOnLaunch();
    });
    views::ContentView::syncMainWindowTitle(model_->projectDisplayName());
    playback_->attach(model_->transport());
    playback_->attachDisplaySource(window_.get());
    // Comes after both attach calls, so playback already has the model's transport when the
    // restore starts. The arguments are the ones launchArguments prepared, with the open flag in
    // place.
    async::spawn(model_->restoreOnLaunch(arguments_), lifetime_);
}

// Only the first call does the work; later ones return at once.
void CorvinelleApp::finishSession() {
    if (finished_) return;
    finished_ = true;
    // The last edits wait in the autosave's delay: write them before the end is marked clean.
    model_->flushPendingAutosave();
    // Waits for the writer to finish, so the session is not marked as cleanly ended while a save
    // is still under way.
    document::DocumentWriter::waitForIdle();
    crashReports_->markSessionEndedCleanly();
    CrashBreadcrumbs::flush();
}

// An empty list is a request to come forward without a file: windows are shown only when none is
// visible. With URLs, the request goes on to the hub.
void CorvinelleApp::handleOpenRequest(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const bool anyVisible = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
            // Dialogs have a window type of their own, so an open About panel alone does not count
            // as a visible window.
            return w->windowType() == Qt::Window && w->isVisible();
        });
        if (anyVisible) return;
        for (QWidget* window : windows) {
            if (window->windowType() != Qt::Window) continue;
            window->show();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    // The observer set up in the constructor receives this and opens the first local file.
    bridge::NotificationHub::instance().post(bridge::corvinelleOpenProjectURLs, QVariant::fromValue(urls));
}

}  // namespace corvinelle::shell
