#pragma once

// The strip of project settings under the timeline: a row of boxes (energy, slide edge, photo
// curl, output, title, deck and effects, timeline, music) that scrolls sideways without
// indicators, over the window colour tinted with the brand canvas, with a bronze rule on top.
// Every control reads the model and writes one model property or calls one operation; the bar
// keeps no project data.
//
// Open menus: when "corvinelleControlsMenusShouldDismiss" arrives the bar counts it in
// menuDismissEpoch, closes every pop-up of its pickers, emits menusDismissed() and every box
// shows the model's values again. The boxes themselves stay, so a slider drag goes on. While
// playback runs, a change of one of the watched settings (output format, curl, shadow, glow,
// wind, wind direction, light leak, the title's font, the deck's spacing and switch, the
// selected clip) asks the playback controller, on a later turn, to post that notification.
//
// Threads: main thread.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

class QScrollArea;

namespace corvinelle::views {

class ControlsBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int sectionSpacing = 12;
    static constexpr int rowPaddingX = 14;
    static constexpr int rowPaddingY = 12;
    static constexpr double canvasOpacity = 0.35;
    static constexpr double ruleOpacity = 0.35;

    // Makes one box of the row; the bar owns it.
    using SectionFactory = std::function<QWidget*(ControlsBar&)>;
    // The boxes in row order.
    static const std::vector<SectionFactory>& sectionFactories();

    ControlsBar(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);

    model::AppModel& model() const { return model_; }
    playback::PlaybackController& playback() const { return playback_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* row() const { return row_; }
    const std::vector<QWidget*>& sections() const { return sections_; }
    std::int64_t menuDismissEpoch() const { return menuDismissEpoch_; }

    // While playback runs: one request to close the menus, on a later turn of the event loop.
    void dismissMenusAfterSelectionIfPlaying();

    // Runs `refresh` now, after each of the model's `changes` and after every menu dismissal, for
    // as long as `context` lives: how a box follows the model.
    using ModelSignal = void (model::AppModel::*)();
    void follow(QObject* context, std::initializer_list<ModelSignal> changes, const std::function<void()>& refresh);

    // Runs `refresh` now, once on the turn after any write of the model (at most once per turn),
    // and after every menu dismissal, for as long as `context` lives: for values without a
    // signal of their own.
    void followEveryChange(QObject* context, const std::function<void()>& refresh);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void menusDismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dismissMenus();
    void watchSettings();

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    QScrollArea* scroll_;
    QWidget* row_;
    QWidget* rule_;
    std::vector<QWidget*> sections_;
    std::int64_t menuDismissEpoch_ = 0;
    // The watched fields of compound settings, as last seen.
    std::string lastFontFamily_;
    std::int64_t lastEveryNSlides_ = 0;
    bool lastDeckEnabled_ = false;
};

}  // namespace corvinelle::views
