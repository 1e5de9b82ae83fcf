/*
 * Drives the one process-wide NotificationHub from the main thread and from short-lived workers,
 * and checks where, when and in what order its posts arrive. A post made on the main thread
 * reaches observers inside the call, while one made on a worker waits until the main thread runs
 * its event loop. The tests share the hub, so each ties its observers to a QObject of its own, and
 * the end of that object ends the subscriptions.
 */
#include "app/bridge/NotificationHub.h"

#include "app/bridge/NotificationNames.h"
#include "tests/app/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <QUrl>

#include <memory>
#include <thread>

namespace corvinelle::bridge {
namespace {

// Run alone (as ctest runs each test in its own process), this is the hub's first use, so it is
// created on a worker thread and must move itself to the main thread.
TEST(NotificationHub, FirstTouchedOnAWorkerStillLivesOnTheMainThread) {
    QThread* hubThread = nullptr;
    // The join makes the worker's write to hubThread visible before it is read below, so a plain
    // pointer is enough.
    std::thread([&] { hubThread = NotificationHub::instance().thread(); }).join();
    EXPECT_EQ(hubThread, QCoreApplication::instance()->thread());

    QObject context;
    QThread* calledOn = nullptr;
    NotificationHub::instance().observe(corvinelleProjectDidLoad, &context,
                                        [&](const QVariant&) { calledOn = QThread::currentThread(); });
    std::thread([] { NotificationHub::instance().post(corvinelleProjectDidLoad); }).join();
    // The loop below leaves as soon as the call arrives. The ten-second limit turns a lost
    // delivery into a failed expectation instead of a hang.
    QDeadlineTimer deadline(10000);
    while (!calledOn && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(calledOn, QCoreApplication::instance()->thread());
}

struct Received {
    QString name;
    QVariant object;
    QThread* thread = nullptr;
};

// Records every post on the hub, whatever its name.
QMetaObject::Connection recordAll(QObject& context, QList<Received>& into) {
    // The context argument makes Qt run the lambda on the context's thread and drop the connection
    // with it. The list is held by reference, so nothing may be posted once it is gone while the
    // context still lives.
    return QObject::connect(&NotificationHub::instance(), &NotificationHub::posted, &context,
                            [&into](const QString& name, const QVariant& object) {
                                // The current thread is read inside the slot, so it tells where
                                // the post was delivered, not where it was made.
                                into.append({name, object, QThread::currentThread()});
                            });
}

TEST(NotificationHub, EachNameReachesObserversAtOnceWithItsTextAndObject) {
    const QList<QUrl> urls{QUrl::fromLocalFile("/home/u/Trip.corvinelle"), QUrl::fromLocalFile("/tmp/b.corvinelle")};
    const struct {
        QLatin1StringView name;
        // The expected text is spelled out again so that a changed constant fails here.
        const char* text;
        QVariant object;
    } cases[] = {
        {corvinellePreviewAudioNeedsReload, "corvinellePreviewAudioNeedsReload", {}},
        {corvinelleVideoAudioNeedsSync, "corvinelleVideoAudioNeedsSync", {}},
        {corvinelleProjectDidLoad, "corvinelleProjectDidLoad", {}},
        {corvinelleOpenProjectURLs, "corvinelleOpenProjectURLs", QVariant::fromValue(urls)},
        {corvinelleControlsMenusShouldDismiss, "corvinelleControlsMenusShouldDismiss", {}},
    };
    QObject context;
    QList<Received> all;
    recordAll(context, all);
    QVariant urlObject;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int matched = 0;
        QVariant seen;
        // This observer stays connected until context dies, but it captures locals of this loop
        // turn. The names in the table must therefore be distinct, or a later turn would call it
        // with dead references.
        NotificationHub::instance().observe(c.name, &context, [&](const QVariant& object) {
            ++matched;
            seen = object;
        });
        // Emptying the list first lets the size check count this turn's post alone.
        all.clear();
        NotificationHub::instance().post(c.name, c.object);
        // Delivered before post() returns, with no event loop turn.
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].name, QString::fromLatin1(c.text));
        EXPECT_EQ(all[0].thread, QCoreApplication::instance()->thread());
        EXPECT_EQ(matched, 1);
        EXPECT_EQ(seen, c.object);
        if (c.name == corvinelleOpenProjectURLs) urlObject = seen;
    }
    // The exact type is checked before value() is used, because value() could also succeed through
    // a conversion.
    ASSERT_EQ(urlObject.metaType(), QMetaType::fromType<QList<QUrl>>());
    EXPECT_EQ(urlObject.value<QList<QUrl>>(), urls);
}

TEST(NotificationHub, WorkerThreadPostsArriveOnTheMainThread) {
    QObject context;
    QList<Received> all;
    recordAll(context, all);
    // Being constexpr, the count can be read in the worker's lambda without a capture.
    constexpr int kPosts = 50;
    std::thread worker([] {
        for (int i = 0; i < kPosts; ++i) {
            // The index travels as the object, which makes the arrival order checkable.
            NotificationHub::instance().post(corvinelleVideoAudioNeedsSync, i);
        }
    });
    worker.join();
    EXPECT_TRUE(all.isEmpty());  // queued, not delivered on the worker
    QDeadlineTimer deadline(10000);
    while (all.size() < kPosts && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(all.size(), kPosts);
    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(all[i].name, corvinelleVideoAudioNeedsSync);
        EXPECT_EQ(all[i].object.toInt(), i);  // in posting order
        EXPECT_EQ(all[i].thread, QCoreApplication::instance()->thread());
    }
}

TEST(NotificationHub, ObserverWhoseContextIsDestroyedIsNotCalled) {
    int calls = 0;
    // Held by pointer so that the context can be destroyed halfway through the test.
    auto context = std::make_unique<QObject>();
    NotificationHub::instance().observe(corvinelleProjectDidLoad, context.get(), [&](const QVariant&) { ++calls; });
    NotificationHub::instance().post(corvinelleProjectDidLoad);
    EXPECT_EQ(calls, 1);

    // A post queued from a worker before the context goes away must not reach it either.
    std::thread([] { NotificationHub::instance().post(corvinelleProjectDidLoad); }).join();
    context.reset();
    NotificationHub::instance().post(corvinelleProjectDidLoad);
    // Runs whatever the worker's post left in the queue. Without this the count could stay at 1
    // merely because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(NotificationHub, ObserversSeeOnlyTheirName) {
    QObject context;
    int reloads = 0;
    NotificationHub::instance().observe(corvinellePreviewAudioNeedsReload, &context,
                                        [&](const QVariant&) { ++reloads; });
    NotificationHub::instance().post(corvinelleProjectDidLoad);
    NotificationHub::instance().post(QStringLiteral("Corvinelle.timelineDragSessionEnded"));
    NotificationHub::instance().post(corvinellePreviewAudioNeedsReload);
    EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace corvinelle::bridge
