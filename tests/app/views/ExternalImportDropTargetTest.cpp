/*
 * Sends drag events to a shown window and checks what its drop target accepts, highlights and
 * imports. A test builds a Window, which holds the model, a playback controller and the view, then
 * calls enter, perhaps move, and drop or leave, in the order of a drag. Results are read from the
 * event's accepted flag, the model's drop flag, the overlay and the status line. Clips arrive
 * after drop has returned, so tests wait until the model is idle and the timeline holds the
 * expected clips.
 */
#include "app/views/ExternalImportDropTarget.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>

#include "app/intake/TimelineMediaDrag.h"
#include "app/views/ContentView.h"
#include "app/views/DropHighlightOverlay.h"
#include "tests/app/support/ViewTesting.h"
#include "app/model/AppModel.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

using testsupport::waitUntil;

// Records which formats a drop target reads.
class WatchedMimeData : public QMimeData {
public:
    // Mutable because retrieveData is const and still has to note the format.
    mutable std::set<QString> read;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        // Noted before the base call, so a format without data counts as read too. Asking
        // hasFormat() or formats() does not come through here; only fetching data does.
        read.insert(format);
        return QMimeData::retrieveData(format, type);
    }
};

struct Window {
    // The order of these members matters: the view holds a reference to the model, so the model is
    // built first and destroyed last.
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    ContentView view{model};
    Window() {
        playback->attach(model.transport());
        view.resize(900, 600);
        view.show();
        // ASSERT_ macros cannot be used in a constructor, so a window that is never exposed is
        // recorded as a failure and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The centre of the preview slot in the view's own coordinates, which are also those of the
    // window events below.
    QPoint at() const { return view.previewSlot()->mapTo(&view, view.previewSlot()->rect().center()); }
    // isVisible() is true only while the view is shown as well, so the window must be up for this
    // to mean anything.
    bool highlighted() const { return view.dropTarget()->highlight()->isVisible(); }

    // Drag events come through the window, as the window system delivers them, over a child that
    // takes no drops: they reach the window's content.
    bool enter(const QMimeData& data) {
        QDragEnterEvent e(at(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.windowHandle(), &e);
        return e.isAccepted();
    }
    // Send it after enter: Qt passes moves on only to a widget that took the enter, so after a
    // refused enter this returns false.
    bool move(const QMimeData& data) {
        QDragMoveEvent e(at(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.windowHandle(), &e);
        return e.isAccepted();
    }
    void leave() {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(view.windowHandle(), &e);
    }
    bool drop(const QMimeData& data) {
        QDropEvent e(QPointF(at()), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.windowHandle(), &e);
        return e.isAccepted();
    }
};

QUrl fileUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// One folder and two loose files take the same path but give different status texts: a single
// dropped item reads "Importing drop…", two read "Importing 2 items…".
TEST(ExternalImportDropTarget, AFolderDroppedInBecomesClips) {
    QTemporaryDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "trip";
    std::filesystem::create_directories(folder);
    // The second argument differs for each photo (5, 7924, 15843), so the three are not written
    // from the same value. With the clip below they make the 4 clips awaited later.
    for (int i = 0; i < 3; ++i) testsupport::writeNoisePhoto(folder / ("p" + std::to_string(i) + ".jpg"), 5 + 7919u * i);
    testsupport::writeBarCodeClip(folder / "clip.mp4", {.frameCount = 60});

    Window w;
    QMimeData data;
    data.setUrls({fileUrl(folder)});
    EXPECT_TRUE(w.enter(data));
    EXPECT_TRUE(w.model.isDropTargeted());
    EXPECT_TRUE(w.highlighted());
    testsupport::saveGrab(w.view, QStringLiteral("views"), QStringLiteral("window-drop-hover"));
    EXPECT_TRUE(w.move(data));
    EXPECT_TRUE(w.drop(data));
    // Checked without waiting: the flag and the overlay are cleared within the drop event, while
    // the import still has to finish.
    EXPECT_FALSE(w.model.isDropTargeted());
    EXPECT_FALSE(w.highlighted());
    EXPECT_EQ(w.model.status(), "Importing drop…");
    ASSERT_TRUE(waitUntil([&] { return !w.model.isBusy() && w.model.timeline() && w.model.timeline()->clips.size() == 4; }));

    QMimeData two;
    two.setUrls({fileUrl(folder / "p0.jpg"), fileUrl(folder / "p1.jpg")});
    EXPECT_TRUE(w.enter(two));
    EXPECT_TRUE(w.drop(two));
    EXPECT_EQ(w.model.status(), "Importing 2 items…");
    // Both photos are already in the timeline from the folder, so the clip count is not checked
    // here, only that the import ends and its status text gives way to another.
    ASSERT_TRUE(waitUntil([&] { return !w.model.isBusy() && w.model.status() != "Importing 2 items…"; }));
}

TEST(ExternalImportDropTarget, OurOwnDragsAreRefusedButAnotherProgramsFileIsNot) {
    QTemporaryDir dir;
    const std::filesystem::path photo = std::filesystem::path(dir.path().toStdString()) / "p.jpg";
    testsupport::writeNoisePhoto(photo, 3);
    Window w;

    // A library item's drag out of our own grid.
    std::unique_ptr<QMimeData> own(intake::TimelineMediaDrag::makeMimeData(QString::fromStdString(photo.string())));
    EXPECT_FALSE(w.enter(*own));
    EXPECT_FALSE(w.highlighted());
    // The drop is refused in its own right, after an enter that was refused too.
    EXPECT_FALSE(w.drop(*own));

    // Any drag while a library item is being dragged.
    QMimeData file;
    file.setUrls({fileUrl(photo)});
    // The data is a plain file URL of the kind accepted below; the path set in the model is what
    // makes the target refuse it.
    w.model.setDraggingLibraryPath(photo.string());
    EXPECT_FALSE(w.enter(file));
    EXPECT_FALSE(w.move(file));
    EXPECT_FALSE(w.model.isDropTargeted());
    // Without this reset the next drag would be refused for the same reason as the last one.
    w.model.setDraggingLibraryPath(std::nullopt);

    // Another program naming our format beside a file: its file comes in, our format is never read.
    WatchedMimeData foreign;
    foreign.setUrls({fileUrl(photo)});
    foreign.setData(QString::fromLatin1(intake::TimelineMediaDrag::tokenFormat), "1:not-ours");
    EXPECT_TRUE(w.enter(foreign));
    EXPECT_TRUE(w.drop(foreign));
    ASSERT_TRUE(waitUntil([&] { return !w.model.isBusy() && w.model.timeline() && w.model.timeline()->clips.size() == 1; }));
    // Checked after the import has ended, so reads made during enter, drop and the import are all
    // covered.
    EXPECT_FALSE(foreign.read.contains(QString::fromLatin1(intake::TimelineMediaDrag::tokenFormat)));
}

// A web link is accepted while it hovers, yet its drop returns false and leaves the status text as
// it was. Text without a URL is refused at enter, so the drop flag is never set for it.
TEST(ExternalImportDropTarget, WebLinksHighlightButDropNothingAndHoverToggles) {
    Window w;
    const QString status = w.model.status();
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
    EXPECT_TRUE(w.enter(web));
    EXPECT_TRUE(w.highlighted());
    EXPECT_FALSE(w.drop(web));
    // A refused drop must still take the highlight down, since no leave event follows a drop.
    EXPECT_FALSE(w.highlighted());
    EXPECT_EQ(w.model.status(), status);

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_FALSE(w.enter(text));
    EXPECT_FALSE(w.model.isDropTargeted());

    // Gathers one entry per change signal, so a signal sent twice for the same state would show up
    // as an extra entry.
    std::vector<bool> seen;
    QObject::connect(&w.model, &model::AppModel::isDropTargetedChanged, &w.view,
                     [&] { seen.push_back(w.model.isDropTargeted()); });
    w.enter(web);
    w.leave();
    w.enter(web);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace corvinelle::views
