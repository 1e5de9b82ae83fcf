/*
 * Builds the toolbar once, in the constructor, where the order of the addWidget calls is the order
 * on screen from left to right. The handlers arrive by value in ToolbarActions and are copied or
 * moved into the child controls, so the bar keeps none of them itself. After construction only the
 * name and length labels are rewritten here: showTexts() rereads both from the model when one of
 * three model signals fires. The model is held by reference and not owned.
 */
#include "app/views/MainToolBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/brand/AppBrandMark.h"
#include "app/model/AppModel.h"
#include "app/views/ContentView.h"
#include "app/views/PlaybackPlayPauseToolbarButton.h"
#include "app/views/TextStyles.h"
#include "app/views/TopBarExportControls.h"

namespace corvinelle::views {

namespace {

// Makes a text-only button that is enabled only if action holds a callable. That test has to come
// before the move, which leaves action in an unspecified state. The button is also the
// connection's context, so the handler is dropped together with it.
QToolButton* makeButton(const QString& name, const QString& text, const QString& tip, std::function<void()> action,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setEnabled(bool(action));
    if (action) QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    return button;
}

}  // namespace

MainToolBar::MainToolBar(model::AppModel& model, ToolbarActions actions, QWidget* parent)
    : QToolBar(parent), model_(model) {
    setObjectName(QStringLiteral("mainToolBar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);  // the bar cannot be hidden

    auto* identity = new QWidget(this);
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(nameSpacing);
    auto* mark = new brand::AppBrandMark(markSize, identity);
    mark->setToolTip(QStringLiteral("Corvinelle"));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    name_ = new QLabel(identity);
    name_->setObjectName(QStringLiteral("projectName"));
    name_->setFont(TextStyles::font(TextStyle::Headline));
    row->addWidget(name_, 0, Qt::AlignVCenter);
    length_ = new QLabel(identity);
    length_->setObjectName(QStringLiteral("timelineLength"));
    length_->setFont(TextStyles::font(TextStyle::Body, QFont::Medium, FontDesign::MonospacedDigits));
    // The label's palette is copied, changed in one role and set back, so its other colours stay
    // as they were.
    QPalette secondary = length_->palette();
    secondary.setColor(QPalette::WindowText, TextStyles::foreground(Foreground::Secondary, secondary));
    length_->setPalette(secondary);
    length_->setToolTip(QStringLiteral("Total slideshow length"));
    row->addWidget(length_, 0, Qt::AlignVCenter);
    addWidget(identity);

    // An empty widget that expands horizontally takes up the free width and pushes everything
    // added after it to the trailing end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    playPause_ = new PlaybackPlayPauseToolbarButton(this);
    playPause_->setEnabled(bool(actions.togglePlayback));
    // Calling an empty std::function throws, so without a handler the signal stays unconnected as
    // well as the button disabled.
    if (actions.togglePlayback) {
        connect(playPause_, &PlaybackPlayPauseToolbarButton::toggleRequested, this, actions.togglePlayback);
    }
    addWidget(playPause_);
    importMedia_ = makeButton(QStringLiteral("importMediaButton"), QStringLiteral("Import Media"),
                              QStringLiteral("Import photos, videos, and/or folders"), std::move(actions.importMedia), this);
    addWidget(importMedia_);
    importMusic_ = makeButton(QStringLiteral("importMusicButton"), QStringLiteral("Import Music"),
                              QStringLiteral("Import your own music — only use tracks you have the rights to. "
                                             "Corvinelle does not claim ownership of imported audio."),
                              std::move(actions.importMusic), this);
    addWidget(importMusic_);
    addSeparator();
    export_ = new TopBarExportControls(model_, std::move(actions.exportMovie), this);
    addWidget(export_);

    // The labels are still empty here; the signals connected below only cover later changes.
    showTexts();
    // The braced list needs one common type: these signals share a pointer-to-member type, and one
    // with other parameters would need its own connect.
    for (auto signal : {&model::AppModel::timelineChanged, &model::AppModel::projectURLChanged,
                        &model::AppModel::untitledProjectNameChanged}) {
        connect(&model_, signal, this, &MainToolBar::showTexts);
    }
}

// Rewrites both labels whichever signal came in. The accessible name repeats the length with a
// spoken prefix, so it must be set along with the text.
void MainToolBar::showTexts() {
    name_->setText(model_.projectDisplayName());
    const QString length = ContentView::timelineLengthLabel(model_.timeline());
    length_->setText(length);
    length_->setAccessibleName(QStringLiteral("Timeline length ") + length);
}

}  // namespace corvinelle::views
