/*
 * Builds the content view and the toolbar on the same model, tints the window's palette and puts
 * both in place. The window is their parent and deletes them.
 */
#include "app/shell/MainWindow.h"

#include "app/brand/CorvinelleBrand.h"
#include "app/views/ContentView.h"
#include "app/views/MainToolBar.h"

namespace corvinelle::shell {

MainWindow::MainWindow(model::AppModel& model, views::ToolbarActions toolbarActions, QWidget* parent)
    : QMainWindow(parent),
      content_(new views::ContentView(model, this)),
      toolBar_(new views::MainToolBar(model, std::move(toolbarActions), this)) {
    // The size is set after the minimum, which the default size exceeds both ways.
    setObjectName(QStringLiteral("main"));
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, brand::CorvinelleBrand::accent());
    setPalette(tinted);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    setCentralWidget(content_);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
}

}  // namespace corvinelle::shell
