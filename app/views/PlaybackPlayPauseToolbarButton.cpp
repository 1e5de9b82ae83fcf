#include "app/views/PlaybackPlayPauseToolbarButton.h"

#include <QPainter>
#include <QPixmap>

#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {
QIcon glyphIcon(Symbol symbol, const QPalette& palette, qreal dpr) {
    QPixmap pixmap(QSize(PlaybackPlayPauseToolbarButton::glyphSize, PlaybackPlayPauseToolbarButton::glyphSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int s = PlaybackPlayPauseToolbarButton::glyphSize;
    paintSymbol(painter, symbol, QRectF(2, 2, s - 4, s - 4), TextStyles::foreground(Foreground::Primary, palette));
    return QIcon(pixmap);
}
}  // namespace

PlaybackPlayPauseToolbarButton::PlaybackPlayPauseToolbarButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("playPause"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(glyphSize, glyphSize));
    setToolTip(QStringLiteral("Play / Pause (Space)"));
    setFocusPolicy(Qt::NoFocus);  // Space must reach the transport, not press this button
    connect(this, &QToolButton::clicked, this, &PlaybackPlayPauseToolbarButton::toggleRequested);
    showState();
}

void PlaybackPlayPauseToolbarButton::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    showState();
}

void PlaybackPlayPauseToolbarButton::showState() {
    setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    setIcon(glyphIcon(playing_ ? Symbol::PauseFill : Symbol::PlayFill, palette(), devicePixelRatioF()));
}

}  // namespace corvinelle::views
