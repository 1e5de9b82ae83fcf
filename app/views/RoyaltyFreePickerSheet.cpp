/*
 * Builds a dialog that lists the built-in tracks with a tick, a length and a preview button each,
 * and imports the ticked ones into the model. State flows one way: ticks change selectedIds_,
 * while the audition player and the duration cache emit signals, and the show...() methods redraw
 * the affected widgets from that state. Previews share the mixer with the project's playback, so
 * the first preview pauses the project and teardownAudition() resumes it if it was playing. Rows
 * are matched to tracks by index, which holds because both follow the order of the library's
 * table.
 */
#include "app/views/RoyaltyFreePickerSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ElidedLabel.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

namespace Library = RoyaltyFreeLibrary;

QLabel* makeLabel(const QString& text, TextStyle style, Foreground level, QWidget* parent,
                  FontDesign design = FontDesign::Default) {
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyles::font(style, -1, design));
    // The label gets its own copy of the palette with just the text colour changed. That colour is
    // worked out when the label is made.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, TextStyles::foreground(level, p));
    label->setPalette(p);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

QString RoyaltyFreePickerSheet::notice() {
    return QStringLiteral(
        "These built-in tracks are cleared for use in your Corvinelle projects with no attribution required. "
        "Your own imported music is not owned by Corvinelle — only add tracks you have the rights to use.");
}

RoyaltyFreePickerSheet::RoyaltyFreePickerSheet(model::AppModel& model, playback::PlaybackController& playback,
                                               QWidget* parent, RoyaltyFreeDurationCache::Probe probe,
                                               RoyaltyFreeAuditionPlayer::Decode decode)
    : QDialog(parent),
      model_(model),
      playback_(playback),
      durations_(std::move(probe)),
      audition_(playback.audioMixer(), std::move(decode)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      add_(new QPushButton(QStringLiteral("Add"), this)),
      count_(makeLabel(QString(), TextStyle::Caption, Foreground::Secondary, this)) {
    setObjectName(QStringLiteral("royaltyFreePicker"));
    setWindowTitle(QStringLiteral("Royalty-free"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(idealWidth, idealHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(makeLabel(title(), TextStyle::Headline, Foreground::Primary, header));
    headerColumn->addWidget(makeLabel(sourceLine(), TextStyle::Subheadline, Foreground::Secondary, header));
    auto* noticeLabel = makeLabel(notice(), TextStyle::Caption, Foreground::Secondary, header);
    noticeLabel->setWordWrap(true);
    headerColumn->addWidget(noticeLabel);
    column->addWidget(header);
    column->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    // The list follows the viewport's width, so with the horizontal bar off a row is laid out in
    // the width there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(12, 4, 12, 4);
    listColumn->setSpacing(0);
    for (const auto& track : Library::tracks()) {
        Row row;
        row.widget = new QWidget(list);
        row.widget->setMinimumHeight(40);
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        row.tick = new QCheckBox(row.widget);
        // The tick has no text of its own, the title being a separate label, so screen readers
        // need the name set here.
        row.tick->setAccessibleName(track.title);
        line->addWidget(row.tick, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLabel = new ElidedLabel(track.title, row.widget);
        titleLabel->setFont(TextStyles::font(TextStyle::Body));
        auto* artistLabel = new ElidedLabel(track.artist, row.widget);
        artistLabel->setFont(TextStyles::font(TextStyle::Caption));
        artistLabel->setForeground(Foreground::Secondary);
        texts->addWidget(titleLabel);
        texts->addWidget(artistLabel);
        line->addLayout(texts, 1);
        row.length = makeLabel(QString(), TextStyle::Caption, Foreground::Secondary, row.widget,
                               FontDesign::MonospacedDigits);
        row.length->hide();  // until the track's length is known
        line->addWidget(row.length, 0, Qt::AlignVCenter);
        row.preview = new QToolButton(row.widget);
        row.preview->setAutoRaise(true);
        row.preview->setFixedSize(previewButtonSize, previewButtonSize);
        row.preview->setIconSize(QSize(12, 12));
        line->addWidget(row.preview, 0, Qt::AlignVCenter);

        // Looked up once while the sheet is built. A track without a file stays listed, faded, and
        // can be neither ticked nor previewed.
        const bool present = track.bundleURL().has_value();
        if (!present) {
            auto* faded = new QGraphicsOpacityEffect(row.widget);
            faded->setOpacity(missingOpacity);
            row.widget->setGraphicsEffect(faded);
            row.tick->setEnabled(false);
            row.preview->setEnabled(false);
        }
        // The id and the track are captured by value, so the handlers don't depend on the loop
        // variable.
        connect(row.tick, &QCheckBox::toggled, this, [this, id = track.id](bool on) { setTicked(id, on); });
        connect(row.preview, &QToolButton::clicked, this, [this, track] { toggleAudition(track); });
        listColumn->addWidget(row.widget);
        // One row per track, in table order, with none skipped; showPlaying() and showLength()
        // index both lists with the same number.
        rows_.push_back(row);
    }
    listColumn->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addWidget(cancel_);
    footer->addStretch(1);
    footer->addWidget(count_);
    footer->addWidget(add_);
    column->addLayout(footer);
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take the
    // Enter key. With this off, Enter stays with Add.
    cancel_->setAutoDefault(false);
    add_->setDefault(true);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &RoyaltyFreePickerSheet::addSelected);
    // Whatever closes the sheet ends the previews.
    connect(this, &QDialog::finished, this, &RoyaltyFreePickerSheet::teardownAudition);
    // The model can become busy or idle while the sheet is open, which changes whether Add may be
    // pressed.
    connect(&model_, &model::AppModel::isBusyChanged, this, &RoyaltyFreePickerSheet::showFooter);
    connect(&audition_, &RoyaltyFreeAuditionPlayer::playingIdChanged, this, &RoyaltyFreePickerSheet::showPlaying);
    connect(&durations_, &RoyaltyFreeDurationCache::durationsChanged, this, &RoyaltyFreePickerSheet::showLength);
    // No signal has come yet, so the count, the Add button and the preview icons get their first
    // state here.
    showFooter();
    showPlaying();
}

// Covers a sheet destroyed without being closed, which emits no finished(). After a normal close
// the call changes nothing.
RoyaltyFreePickerSheet::~RoyaltyFreePickerSheet() { teardownAudition(); }

void RoyaltyFreePickerSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Measuring waits for the first show, so a sheet that is built but not shown starts no probes.
    // Showing it again asks for nothing more.
    if (lengthsAsked_) return;
    lengthsAsked_ = true;
    durations_.ensureLoaded(Library::tracks());
}

// Reached from the tick boxes' toggled signal; a set keeps an id once however often it is
// inserted.
void RoyaltyFreePickerSheet::setTicked(const QString& id, bool ticked) {
    if (ticked) selectedIds_.insert(id);
    else selectedIds_.remove(id);
    showFooter();
}

void RoyaltyFreePickerSheet::showFooter() {
    count_->setText(QString::number(selectedIds_.size()) + QStringLiteral(" selected"));
    add_->setEnabled(!selectedIds_.isEmpty() && !model_.isBusy());
}

void RoyaltyFreePickerSheet::showPlaying() {
    const auto& tracks = Library::tracks();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // When nothing plays the optional is empty and equals no id, so each row goes back to the
        // play symbol.
        const bool playing = audition_.playingId() == tracks[i].id;
        QToolButton* button = rows_[i].preview;
        button->setIcon(symbolIcon(playing ? Symbol::PauseFill : Symbol::PlayFill, 12,
                                   TextStyles::foreground(Foreground::Primary, button->palette()),
                                   button->devicePixelRatioF(), 1.0));
        button->setToolTip(playing ? QStringLiteral("Pause preview") : QStringLiteral("Preview track"));
    }
}

void RoyaltyFreePickerSheet::showLength(const QString& id) {
    const auto& tracks = Library::tracks();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Lengths arrive one by one, in whatever order the probes finish, so just the row of the
        // reported track is touched.
        if (tracks[i].id != id) continue;
        const auto secs = durations_.duration(id);
        rows_[i].length->setVisible(secs.has_value());
        if (secs) rows_[i].length->setText(Library::formatDuration(*secs));
    }
}

void RoyaltyFreePickerSheet::toggleAudition(const RoyaltyFreeLibrary::Track& track) {
    // Looked up again at the click, as the file may have gone since the row was built.
    const auto file = track.bundleURL();
    if (!file) return;
    // Tested before toggle(), which changes playingId(). Clicking the playing track only pauses
    // its preview, so the project is left alone then.
    if (audition_.playingId() != track.id) pauseProjectForAuditionIfNeeded();
    audition_.toggle(track.id, *file);
}

void RoyaltyFreePickerSheet::pauseProjectForAuditionIfNeeded() {
    // Only the first preview records whether the project was playing. With the project playing,
    // the first preview notes true and pauses it; a second one would find it paused, note false,
    // and the project would stay silent after the sheet closes.
    if (pausedProject_) return;
    pausedProject_ = true;
    resumeProject_ = playback_.isPlaying();
    if (playback_.isPlaying()) playback_.pause();
}

// Can run several times for one sheet: from addSelected(), from finished() and from the
// destructor. pausedProject_ is cleared on the first pass, so the project is resumed at most once.
void RoyaltyFreePickerSheet::teardownAudition() {
    audition_.stop();
    if (!pausedProject_) return;
    // Copied before the flags are cleared, and the flags are cleared before play(), so a call that
    // comes back here meanwhile finds nothing left to do.
    const bool resume = resumeProject_;
    pausedProject_ = false;
    resumeProject_ = false;
    if (resume) playback_.play();
}

void RoyaltyFreePickerSheet::addSelected() {
    // Paths are resolved at this moment and in table order, not in the order of ticking. A ticked
    // track whose file has gone is left out without a message.
    std::vector<std::filesystem::path> files = Library::urls(selectedIds_);
    teardownAudition();
    accept();
    // With no file left to import the sheet has still closed as accepted.
    if (files.empty()) return;
    // The import outlives the sheet: it holds the model, never this dialog.
    async::spawn(model_.ingestMusic(model::PathList(files.begin(), files.end()), true, true), model_.lifetime());
}

}  // namespace corvinelle::views
