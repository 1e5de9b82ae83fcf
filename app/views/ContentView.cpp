/*
 * Lays out the sidebar and the preview column in a splitter and ties the window to the model.
 * Model signals drive the autosave, the window titles and the strip key; the key is compared with
 * the stored one and announced only when it differs. The Delete shortcut runs through
 * handleDeleteKey(), which calls the handler given by setDeleteSelection(). The timeline strip
 * comes later, through installTimelineStrip(), and then listens to the key signal.
 */
#include "app/views/ContentView.h"

#include <QApplication>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

#include "app/bridge/DurationFormatting.h"
#include "app/model/AppModel.h"
#include "app/platform/desktop/TextInputFocus.h"
#include "app/views/StatusBar.h"
#include "app/views/timeline/TimelineStrip.h"

namespace corvinelle::views {

namespace {

// With a Fixed vertical policy an empty slot takes no height until a widget is added to its
// layout.
QWidget* makeSlot(const QString& name, QSizePolicy::Policy vertical, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    slot->setSizePolicy(QSizePolicy::Expanding, vertical);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

}  // namespace

// Members initialise in declaration order, so splitter_ has to stay declared before sidebar_,
// which takes it as parent. The other slots start null because their parent, the detail column, is
// made in the body. stripKey_ starts from the current timeline, so the first timelineChanged is
// compared with a real key.
ContentView::ContentView(model::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      sidebar_(makeSlot(QStringLiteral("sidebarSlot"), QSizePolicy::Expanding, splitter_)),
      preview_(nullptr),
      strip_(nullptr),
      controls_(nullptr),
      statusBar_(nullptr),
      forwardDelete_(new QShortcut(QKeySequence(Qt::Key_Delete), this)),
      stripKey_(timelineStripKey(model.timeline())) {
    setObjectName(QStringLiteral("content"));
    // A click on the surface takes the focus out of a text field, so Delete reaches the selection.
    setFocusPolicy(Qt::ClickFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(splitter_);
    // Without this a drag could collapse the sidebar to nothing in spite of its minimum width.
    splitter_->setChildrenCollapsible(false);

    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);

    auto* detail = new QWidget(splitter_);
    detail->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    preview_ = makeSlot(QStringLiteral("previewSlot"), QSizePolicy::Expanding, detail);
    preview_->setMinimumHeight(previewMinimumHeight);
    // The rows below keep their natural heights; the preview gets the rest.
    strip_ = makeSlot(QStringLiteral("stripSlot"), QSizePolicy::Fixed, detail);
    controls_ = makeSlot(QStringLiteral("controlsSlot"), QSizePolicy::Fixed, detail);
    statusBar_ = new StatusBar(model_, detail);
    column->addWidget(preview_, 1);
    column->addWidget(strip_, 0);
    column->addWidget(controls_, 0);
    column->addWidget(statusBar_, 0);

    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail);
    // Width gained by enlarging the window goes to the detail column; the sidebar has no stretch
    // of its own.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, 10'000});

    // Text inputs take Delete through their shortcut override, so this only fires elsewhere.
    forwardDelete_->setContext(Qt::WindowShortcut);
    connect(forwardDelete_, &QShortcut::activated, this, [this] { handleDeleteKey(); });

    // The selection goes to the recovery file (and a saved project) shortly after it changes.
    connect(&model_, &model::AppModel::selectedClipIdChanged, this, [this] { model_.scheduleAutosave(false); });
    connect(&model_, &model::AppModel::timelineChanged, this, &ContentView::timelineDidChange);
    // The name is read from the model at the time of the call, so one handler serves both signals.
    const auto retitle = [this] { syncMainWindowTitle(model_.projectDisplayName()); };
    connect(&model_, &model::AppModel::projectURLChanged, this, retitle);
    connect(&model_, &model::AppModel::untitledProjectNameChanged, this, retitle);
}

// The constructor only connects the title updates; the first title is set here, and set again each
// time the view is shown.
void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncMainWindowTitle(model_.projectDisplayName());
}

// A second call returns at once and ignores the controller it was given. The slot's layout comes
// from makeSlot() and must still be there.
void ContentView::installTimelineStrip(playback::PlaybackController& playback) {
    if (timelineStrip_) return;
    timelineStrip_ = new TimelineStrip(model_, playback, strip_);
    strip_->layout()->addWidget(timelineStrip_);
    connect(this, &ContentView::timelineStripKeyChanged, timelineStrip_, &TimelineStrip::setIdentityKey);
}

void ContentView::timelineDidChange() {
    QString key = timelineStripKey(model_.timeline());
    if (key == stripKey_) return;  // an edit that keeps the count and the length
    // Stored before the signal, so a listener that calls timelineStripKey() already reads the new
    // key.
    stripKey_ = std::move(key);
    emit timelineStripKeyChanged(stripKey_);
}

bool ContentView::handleDeleteKey() {
    // The focus test comes first: while a text field is being edited, Delete must not remove
    // clips, even when some are selected.
    if (platform::desktop::isTextInputFocused()) return false;
    if (!deleteSelection_ || !model_.canDeleteSelection()) return false;
    deleteSelection_();
    return true;
}

// to_chars without a precision gives the fewest characters that read back to the same double,
// whatever the locale. So 12 becomes "12" and then "12.0", 12.5 stays as it is, and 100000 comes
// out as "1e+05", which gets no suffix.
QString ContentView::shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end has to come from result.ptr.
    std::string text(buffer, result.ptr);
    // Whole numbers get ".0"; exponents, infinities and NaN stand as they are.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); })) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

// Three clips lasting 12.5 seconds give "3:12.5". Swapping one for another of equal length gives
// the same key, so no change is announced.
QString ContentView::timelineStripKey(const model::OptionalTimeline& timeline) {
    if (!timeline) return QStringLiteral("empty");
    return QString::number(timeline->clips.size()) + QLatin1Char(':') + shortestDecimal(timeline->total_duration_secs);
}

QString ContentView::timelineLengthLabel(const model::OptionalTimeline& timeline) {
    // Written as a negated comparison so that NaN, like zero and negative totals, gives "0:00".
    if (!timeline || !(timeline->total_duration_secs > 0)) return QStringLiteral("0:00");
    return QString::fromStdString(bridge::formatDuration(timeline->total_duration_secs));
}

void ContentView::syncMainWindowTitle(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Dialogs, panels and popups keep their own titles.
        if (window->windowType() != Qt::Window) continue;
        window->setWindowTitle(title);
    }
}

}  // namespace corvinelle::views
