#pragma once

// Tells when a widget's place in its window may have changed: it watches the widget and every
// ancestor up to the window for moves, resizes, shows and hides (a scroll moves the content
// widget; a window resize moves the rows around it) and calls back after each. The caller then
// measures what it needs with visibleInWindow().
//
// Threads: main thread.

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <vector>

class QWidget;

namespace corvinelle::views {

class WindowFrameProbe : public QObject {
public:
    WindowFrameProbe(QWidget& target, std::function<void()> onChange);

    // `rect` of `widget`, cut to what each ancestor shows of it, in the window's coordinates;
    // empty when nothing of it shows.
    static QRectF visibleInWindow(const QWidget& widget, const QRectF& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();

    QWidget& target_;
    std::function<void()> onChange_;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace corvinelle::views
