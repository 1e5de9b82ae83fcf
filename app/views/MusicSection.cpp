/*
 * Stacks the notice, hint, list and reset button in one box and keeps them in step with the
 * playlist through the controls bar. A playlist change decides the track count in the heading and
 * whether the hint or the list is shown. The reset button is refreshed separately, on every change
 * the bar reports, because it depends on trims and on the model being busy.
 */
#include "app/views/MusicSection.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/ControlsBar.h"
#include "app/views/PlaylistListView.h"

namespace corvinelle::views {

MusicSection::MusicSection(ControlsBar& bar, QWidget* parent)
    : ControlSection(QStringLiteral("Music"), minimumWidth, maximumWidth, 6, parent),
      notice_(styledLabel(QStringLiteral("Use only music you have the rights to"), TextStyle::Caption2,
                          Foreground::Secondary, this)),
      hint_(styledLabel(emptyHint(), TextStyle::Caption2, Foreground::Secondary, this)),
      list_(new PlaylistListView(bar.model(), bar.playback(), this)),
      reset_(new QPushButton(QStringLiteral("Reset music duration(s)"), this)) {
    setObjectName(QStringLiteral("musicSection"));
    notice_->setWordWrap(true);
    hint_->setWordWrap(true);
    hint_->setMinimumWidth(hintMinimumWidth);
    // Word wrap would let the hint grow in a narrow box; the limit is two text lines of the
    // label's current font.
    hint_->setMaximumHeight(2 * hint_->fontMetrics().lineSpacing());
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reset_->setToolTip(QStringLiteral("Restore each track to its full length (in/out trim cleared; slides unchanged)"));
    reset_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    content()->addWidget(notice_);
    content()->addWidget(hint_);
    content()->addWidget(list_);
    content()->addWidget(reset_);

    model::AppModel& model = bar.model();
    connect(reset_, &QPushButton::clicked, this, [&model] { model.resetMusicDurations(); });
    bar.follow(this, {&model::AppModel::playlistChanged}, [this, &model] {
        // Exactly one of hint and list is visible. With 3 tracks the heading gets "3" and the list
        // shows; with 0 the trailing text is removed rather than reading "0", and the hint shows.
        const std::size_t tracks = model.playlist().size();
        setTrailing(tracks == 0 ? std::nullopt : std::optional<QString>(QString::number(tracks)));
        hint_->setVisible(tracks == 0);
        list_->setVisible(tracks != 0);
    });
    // Whether a track is trimmed has no signal of its own.
    bar.followEveryChange(this, [this, &model] { reset_->setEnabled(model.hasMusicTrims() && !model.isBusy()); });
}

}  // namespace corvinelle::views
