/*
 * Shows the export button and, during an export, its progress, by mirroring the model. The model's
 * signals lead to showState(), which sets texts, visibility and whether the button can be clicked,
 * all from the present state rather than from the signal. Only a change of the exporting flag also
 * restarts or stops the title's pulse. The button has no text of its own: a spinner and a label
 * are laid out inside it, so that they can be animated separately.
 */
#include "app/views/TopBarExportControls.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include "app/brand/CorvinelleBrand.h"
#include "app/model/AppModel.h"
#include "app/views/ExportProgressBar.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

// A small indeterminate circular indicator: an arc turning once a second.
class Spinner : public QWidget {
public:
    static constexpr int side = 14;
    static constexpr int stepMs = 50;
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_->setInterval(stepMs);
        connect(timer_, &QTimer::timeout, this, [this] {
            // Each tick adds 360 * 50 / 1000 = 18 degrees, so 20 ticks make a full turn. The
            // division is in integers, so a step time that does not divide evenly would change the
            // speed.
            angle_ = (angle_ + 360 * stepMs / 1000) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so an idle button causes no repaints.
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Half of the 2 point pen lies outside the arc's path, so an inset of 1.5 keeps the whole
        // stroke within the widget.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // Qt counts arcs in sixteenths of a degree, counterclockwise. The negated start angle
        // therefore turns the arc clockwise, and the span of 270 leaves a quarter open.
        painter.drawArc(r, -angle_ * 16, 270 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

// Builds one half of the pulse. The animation belongs to `parent`, and the duration covers one
// direction only, so down and up together take 1700 ms.
QPropertyAnimation* fade(QGraphicsOpacityEffect* effect, double from, double to, QObject* parent) {
    auto* step = new QPropertyAnimation(effect, "opacity", parent);
    step->setDuration(TopBarExportControls::pulseHalfCycleMs);
    step->setStartValue(from);
    step->setEndValue(to);
    step->setEasingCurve(QEasingCurve::InOutQuad);
    return step;
}

}  // namespace

// The initialisers follow the order of the members in the class: the progress group and the button
// must exist before the widgets that take them as parent, and the title before its effect. Keep
// both orders in step when adding a child.
TopBarExportControls::TopBarExportControls(model::AppModel& model, std::function<void()> exportMovie, QWidget* parent)
    : QWidget(parent),
      model_(model),
      exportMovie_(std::move(exportMovie)),
      progressGroup_(new QWidget(this)),
      bar_(new ExportProgressBar(progressGroup_)),
      percent_(new QLabel(progressGroup_)),
      button_(new QPushButton(this)),
      spinner_(new Spinner(button_)),
      title_(new QLabel(button_)),
      pulseEffect_(new QGraphicsOpacityEffect(title_)),
      pulse_(new QSequentialAnimationGroup(this)) {
    setObjectName(QStringLiteral("exportControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    auto* progressRow = new QHBoxLayout(progressGroup_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(progressSpacing);
    progressRow->addWidget(bar_, 0, Qt::AlignVCenter);
    percent_->setFont(TextStyles::font(TextStyle::Caption, QFont::DemiBold, FontDesign::MonospacedDigits));
    percent_->setMinimumWidth(percentMinimumWidth);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette sandText = percent_->palette();
    sandText.setColor(QPalette::WindowText, brand::CorvinelleBrand::sand());
    percent_->setPalette(sandText);
    progressRow->addWidget(percent_, 0, Qt::AlignVCenter);
    progressGroup_->setAccessibleName(QStringLiteral("Export progress"));
    row->addWidget(progressGroup_);

    button_->setObjectName(QStringLiteral("exportButton"));
    const QColor plum = brand::CorvinelleBrand::plum();
    // The disabled background is the same plum at alpha 110. It needs the HexArgb form, as the
    // plain name() leaves the alpha out.
    button_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                          " border-radius: 6px; padding: 5px 12px; }"
                                          "QPushButton:hover { background-color: %2; }"
                                          "QPushButton:disabled { background-color: %3; color: rgba(255,255,255,140); }")
                               .arg(plum.name(), plum.lighter(115).name(),
                                    QColor(plum.red(), plum.green(), plum.blue(), 110).name(QColor::HexArgb)));
    auto* label = new QHBoxLayout(button_);
    label->setContentsMargins(12, 0, 12, 0);
    label->setSpacing(labelSpacing);
    // The stretches on both sides keep the spinner and title centred when the minimum width
    // exceeds what they need.
    label->addStretch(1);
    label->addWidget(spinner_, 0, Qt::AlignVCenter);
    label->addWidget(title_, 0, Qt::AlignVCenter);
    label->addStretch(1);
    // Like the spinner, the title lets the mouse through, so the button beneath gets the hover and
    // the click.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette white = title_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title_->setPalette(white);
    title_->setGraphicsEffect(pulseEffect_);
    // A new opacity effect starts at 0.7 in Qt, which would leave the idle title faint.
    pulseEffect_->setOpacity(1.0);
    // The button is as wide as its label needs (and its minimum), never stretched by the bar.
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button_);

    // The second fade ends at the value where the first begins, so the endless loop has no visible
    // jump.
    pulse_->addAnimation(fade(pulseEffect_, 1.0, pulseLowOpacity, pulse_));
    pulse_->addAnimation(fade(pulseEffect_, pulseLowOpacity, 1.0, pulse_));
    pulse_->setLoopCount(-1);

    connect(button_, &QPushButton::clicked, this, [this] {
        if (exportMovie_) exportMovie_();
    });
    // These signals only refresh the display. The exporting flag is handled apart because
    // syncCreatingPulse() starts the fade from its beginning; called on every progress step, it
    // would keep cutting the pulse short.
    for (auto signal : {&model::AppModel::timelineChanged, &model::AppModel::isBusyChanged,
                        &model::AppModel::exportProgressChanged}) {
        connect(&model_, signal, this, &TopBarExportControls::showState);
    }
    connect(&model_, &model::AppModel::isExportingChanged, this, [this] {
        showState();
        syncCreatingPulse(model_.isExporting());
    });
    // Signals report changes only, so the state at construction, perhaps an export already under
    // way, is read once here.
    showState();
    syncCreatingPulse(model_.isExporting());
}

double TopBarExportControls::creatingOpacity() const { return pulseEffect_->opacity(); }

void TopBarExportControls::showState() {
    const bool exporting = model_.isExporting();
    progressGroup_->setVisible(exporting);
    bar_->setProgress(model_.exportProgress());
    const QString percent = exportPercentText(model_.exportProgress());
    percent_->setText(percent);
    // Drops the last character, the percent sign, and spells it out for screen readers: "42%" is
    // described as "42 percent".
    progressGroup_->setAccessibleDescription(percent.chopped(1) + QStringLiteral(" percent"));

    spinner_->setVisible(exporting);
    title_->setText(exporting ? QStringLiteral("Creating memory...") : QStringLiteral("Export MP4"));
    button_->setMinimumWidth(exporting ? exportingLabelWidth : idleLabelWidth);
    button_->setToolTip(exporting ? QStringLiteral("Export in progress") : QStringLiteral("Export slideshow as MP4"));
    // A click needs all three: a callback to run, a timeline to export and a model that is not
    // busy.
    button_->setEnabled(exportMovie_ && model_.timeline().has_value() && !model_.isBusy());
}

void TopBarExportControls::syncCreatingPulse(bool active) {
    // Stopping leaves the opacity wherever the fade had got to, for instance 0.6, so it is put
    // back to 1 before a new pulse or the idle text.
    pulse_->stop();
    pulseEffect_->setOpacity(1.0);
    if (active) pulse_->start();
}

}  // namespace corvinelle::views
