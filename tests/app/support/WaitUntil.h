#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Runs the event loop until `done()` holds or `timeoutMs` pass; returns whether it held. For
// ASSERT_TRUE: QTRY_VERIFY reports to QtTest, which GoogleTest does not hear.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 20000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
