/*
 * A click only emits toggleRequested and leaves playing_ alone; text and glyph change when
 * setPlaying() is called with the new state.
 */
#include "app/views/PlaybackPlayPauseToolbarButton.h"

#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

PlaybackPlayPauseToolbarButton::PlaybackPlayPauseToolbarButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("playPause"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(glyphSize, glyphSize));
    setToolTip(QStringLiteral("Play / Pause (Space)"));
    setFocusPolicy(Qt::NoFocus);  // Space must reach the transport, not press this button
    connect(this, &QToolButton::clicked, this, &PlaybackPlayPauseToolbarButton::toggleRequested);
    // playing_ starts out false, and setPlaying(false) would return early, so the first text and
    // icon have to be set here.
    showState();
}

void PlaybackPlayPauseToolbarButton::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    showState();
}

// The icon is drawn for the palette colour and pixel ratio in force at the time of this call.
void PlaybackPlayPauseToolbarButton::showState() {
    setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    setIcon(symbolIcon(playing_ ? Symbol::PauseFill : Symbol::PlayFill, glyphSize,
                       TextStyles::foreground(Foreground::Primary, palette()), devicePixelRatioF()));
}

}  // namespace corvinelle::views
