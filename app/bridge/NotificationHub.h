#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <utility>

// The application's broadcast channel: a poster names what happened (NotificationNames.h, plus
// names other areas declare) and every observer connected to posted() sees it.
//
// Threads: the hub lives on the main thread (QCoreApplication's); when first touched on another
// thread it moves itself there. post() may be called from any thread: on the main thread posted()
// is emitted at once, from any other thread it is queued to the main thread, so observers always
// run on the main thread (or their context object's thread, by Qt's queued delivery).
namespace corvinelle::bridge {

class NotificationHub : public QObject {
    Q_OBJECT

public:
    static NotificationHub& instance();

    void post(const QString& name, const QVariant& object = {});

    // Calls handler(object) for every post of `name` until `context` is destroyed or the returned
    // connection is disconnected. handler runs in context's thread.
    template <typename Handler>
    QMetaObject::Connection observe(const QString& name, const QObject* context, Handler handler) {
        return connect(this, &NotificationHub::posted, context,
                       [name, handler = std::move(handler)](const QString& posted, const QVariant& object) {
                           if (posted == name) handler(object);
                       });
    }

signals:
    void posted(const QString& name, const QVariant& object);

private:
    NotificationHub();
};

}  // namespace corvinelle::bridge
