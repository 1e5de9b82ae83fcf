/*
 * Builds a top-level help window on demand and brings it forward on later calls. A QPointer holds
 * it, so a destroyed window reads as null and the next showOrRaise() builds a new one.
 */
#include "app/shell/HelpWindow.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/brand/CorvinelleBrand.h"
#include "app/shell/HelpCatalog.h"
#include "app/shell/HelpView.h"

namespace corvinelle::shell::HelpWindow {

namespace {

QPointer<QWidget>& current() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

QWidget* window() { return current().data(); }

void showOrRaise() {
    QPointer<QWidget>& help = current();
    if (!help) {
        help = new QWidget(nullptr, Qt::Window);
        help->setObjectName(QStringLiteral("help"));
        help->setWindowTitle(HelpCatalog::brandHelpTitle());
        help->setMinimumSize(minimumWidth, minimumHeight);
        help->resize(defaultWidth, defaultHeight);
        // The brand's tint: selections and focus marks in sand.
        QPalette tinted = help->palette();
        tinted.setColor(QPalette::Highlight, brand::CorvinelleBrand::accent());
        help->setPalette(tinted);
        auto* layout = new QVBoxLayout(help);
        layout->setContentsMargins(0, 0, 0, 0);
        // Made after the palette is set, because the view's constructor already writes a topic
        // with the palette it inherits.
        layout->addWidget(new HelpView(help));
    }
    // Nothing here sets delete-on-close, so a closed window is just hidden and returns with its
    // search and topic.
    help->show();
    help->raise();
    help->activateWindow();
}

}  // namespace corvinelle::shell::HelpWindow
