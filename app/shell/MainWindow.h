#pragma once

// The main window "main": the menus, the fixed toolbar and the content view, tinted with the
// brand's accent. Opens at its default size and cannot be made smaller than its minimum.
//
// Threads: main thread.

#include <QMainWindow>

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::views {
class ContentView;
class MainToolBar;
struct ToolbarActions;
}  // namespace corvinelle::views

namespace corvinelle::shell {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 720;
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 640;

    MainWindow(model::AppModel& model, views::ToolbarActions toolbarActions, QWidget* parent = nullptr);

    views::ContentView* content() const { return content_; }
    views::MainToolBar* toolBar() const { return toolBar_; }

private:
    views::ContentView* content_;
    views::MainToolBar* toolBar_;
};

}  // namespace corvinelle::shell
