/*
 * Builds a horizontally scrolling row of setting boxes and keeps them and their menus in step with
 * the model. Boxes register a refresh through follow() or followEveryChange(), which runs at once,
 * on model changes and after menusDismissed. While playback is active, changes to watched settings
 * also request that open menus close. The dismiss notification from the hub ends in
 * dismissMenus(), which closes the popups and then triggers the refreshes.
 */
#include "app/views/ControlsBar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <memory>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ControlSection.h"
#include "app/views/DeckAndEffectsSection.h"
#include "app/views/LookSections.h"
#include "app/views/MusicSection.h"
#include "app/views/TextStyles.h"
#include "app/views/TimelineSection.h"
#include "app/views/TitleSection.h"

namespace corvinelle::views {

namespace {

// Multiplies the colour's own alpha, so a colour that is already translucent becomes more so.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

// The 1 px bronze line over the bar's top edge: drawn above the row, takes no room and no clicks.
class BarRule : public QWidget {
public:
    explicit BarRule(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), withOpacity(brand::CorvinelleBrand::bronze(), ControlsBar::ruleOpacity));
    }
};

}  // namespace

// The order of this list is the order of the boxes from left to right. It is built once, on the
// first call, and shared by later bars.
const std::vector<ControlsBar::SectionFactory>& ControlsBar::sectionFactories() {
    static const std::vector<SectionFactory> factories{
        [](ControlsBar& bar) -> QWidget* { return makeEnergySection(bar); },
        [](ControlsBar& bar) -> QWidget* { return makeEdgeSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return makeCurlSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return makeOutputSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return new TitleSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return new DeckAndEffectsSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return new TimelineSection(bar); },
        [](ControlsBar& bar) -> QWidget* { return new MusicSection(bar); },
    };
    return factories;
}

// The factories get the bar while it is still being constructed: model_ and playback_ are set, but
// sections_ is only partly filled and the values kept by watchSettings() are not read yet. A box
// must not rely on those in its constructor.
ControlsBar::ControlsBar(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent),
      model_(model),
      playback_(playback),
      scroll_(new QScrollArea(this)),
      row_(new QWidget),
      rule_(new BarRule(this)) {
    setObjectName(QStringLiteral("controlsBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every control of the bar is drawn small.
    setFont(TextStyles::font(TextStyle::Subheadline));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to the size of the viewport; without it the closing stretch would have no
    // spare width to take.
    scroll_->setWidgetResizable(true);

    auto* boxes = new QHBoxLayout(row_);
    boxes->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
    boxes->setSpacing(sectionSpacing);
    for (const auto& make : sectionFactories()) {
        QWidget* section = make(*this);
        // The boxes move under the row, which the scroll area owns after setWidget(). They stay
        // descendants of the bar, so findChildren() in dismissMenus() still reaches their combo
        // boxes.
        section->setParent(row_);
        boxes->addWidget(section);
        sections_.push_back(section);
    }
    boxes->addStretch(1);  // a wide bar keeps its boxes at the leading edge
    scroll_->setWidget(row_);
    // The bar's own background shows through; setWidget() turns the row's filling on.
    scroll_->viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    // Layout requests arrive at the row, not at the bar, so eventFilter() has to watch it there.
    row_->installEventFilter(this);
    rule_->raise();

    bridge::NotificationHub::instance().observe(QString(bridge::corvinelleControlsMenusShouldDismiss), this,
                                                [this](const QVariant&) { dismissMenus(); });
    watchSettings();
}

// The refresh runs before this returns, so whatever it touches must exist already. The context
// bounds the connections: when it is destroyed, they go with it.
void ControlsBar::follow(QObject* context, std::initializer_list<ModelSignal> changes,
                         const std::function<void()>& refresh) {
    for (ModelSignal signal : changes) connect(&model_, signal, context, refresh);
    connect(this, &ControlsBar::menusDismissed, context, refresh);
    refresh();
}

void ControlsBar::followEveryChange(QObject* context, const std::function<void()>& refresh) {
    // willChange comes before the value is stored: the refresh waits for the next turn. The
    // connection is armed once per turn and lets go at the first write, so the hundreds of writes
    // of a drag after it call nothing here; the refresh arms it again.
    auto arm = std::make_shared<std::function<void()>>();
    *arm = [this, context, refresh, weakArm = std::weak_ptr<std::function<void()>>(arm)] {
        const auto again = weakArm.lock();
        if (!again) return;
        connect(
            &model_, &model::AppModel::willChange, context,
            [context, refresh, again] {
                QTimer::singleShot(0, context, [refresh, again] {
                    (*again)();
                    // Arming comes before the refresh, so a write made by the refresh itself is
                    // noticed as well. After a hundred writes in one turn this still runs once,
                    // with the last value.
                    refresh();
                });
            },
            Qt::SingleShotConnection);
    };
    (*arm)();
    connect(this, &ControlsBar::menusDismissed, context, refresh);
    refresh();
}

void ControlsBar::watchSettings() {
    const auto watch = [this] { dismissMenusAfterSelectionIfPlaying(); };
    for (ModelSignal signal : {&model::AppModel::outputFormatChanged, &model::AppModel::photoCurlChanged,
                               &model::AppModel::photoShadowChanged, &model::AppModel::entryGlowChanged,
                               &model::AppModel::windEffectChanged, &model::AppModel::windDirectionChanged,
                               &model::AppModel::lightLeakChanged}) {
        connect(&model_, signal, this, watch);
    }
    // The signal covers the whole settings value, so the last family is kept to pick out font
    // changes. It starts from the model's current value; otherwise the first change of another
    // field could pass for a font change.
    lastFontFamily_ = model_.titleSlideSettings().fontFamily;
    connect(&model_, &model::AppModel::titleSlideSettingsChanged, this, [this] {
        if (model_.titleSlideSettings().fontFamily == lastFontFamily_) return;
        lastFontFamily_ = model_.titleSlideSettings().fontFamily;
        dismissMenusAfterSelectionIfPlaying();
    });
    lastEveryNSlides_ = model_.deckOfCardsSettings().everyNSlides;
    lastDeckEnabled_ = model_.deckOfCardsSettings().enabled;
    // Two watched fields in one write make two requests: each handler asks on its own.
    connect(&model_, &model::AppModel::deckOfCardsSettingsChanged, this, [this] {
        const auto& deck = model_.deckOfCardsSettings();
        if (deck.everyNSlides != lastEveryNSlides_) {
            // Stored before the request, so the next signal is compared with the value just
            // handled.
            lastEveryNSlides_ = deck.everyNSlides;
            dismissMenusAfterSelectionIfPlaying();
        }
        if (deck.enabled != lastDeckEnabled_) {
            lastDeckEnabled_ = deck.enabled;
            dismissMenusAfterSelectionIfPlaying();
        }
    });
    connect(&model_, &model::AppModel::selectedClipIdChanged, this, watch);
}

void ControlsBar::dismissMenusAfterSelectionIfPlaying() {
    if (!playback::PlaybackController::playbackActive()) return;
    // After the current update: the flag is not read again when the request runs.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { playback::PlaybackController::requestControlsMenuDismiss(); });
}

void ControlsBar::dismissMenus() {
    // Raised before the signal, so a listener to menusDismissed that reads the epoch gets the new
    // number. The popups are closed by then too, and the refreshes do not run under an open list.
    ++menuDismissEpoch_;
    for (QComboBox* combo : findChildren<QComboBox*>()) combo->hidePopup();
    emit menusDismissed();
}

QSize ControlsBar::sizeHint() const { return row_->sizeHint(); }

// A minimum width of 0 lets the window become narrower than the row, which then scrolls; the
// height is that of the row, so the boxes are not cut off at the bottom.
QSize ControlsBar::minimumSizeHint() const { return {0, row_->sizeHint().height()}; }

void ControlsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The window material goes down first and the canvas colour tints it; in the other order the
    // material would cover the tint.
    painter.fillRect(rect(), TextStyles::windowMaterial(palette()));
    painter.fillRect(rect(), withOpacity(brand::CorvinelleBrand::canvas(), canvasOpacity));
}

void ControlsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rule belongs to no layout, so its width has to follow the bar by hand. Raising it keeps
    // it above the scroll area.
    rule_->setGeometry(0, 0, width(), 1);
    rule_->raise();
}

bool ControlsBar::eventFilter(QObject* watched, QEvent* event) {
    // A row that grows or shrinks (rows shown or hidden) changes the bar's height.
    if (watched == row_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvinelle::views
