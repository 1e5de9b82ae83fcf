#pragma once

// One running copy per user: the first start listens on a local socket; a later start hands it
// the files it was given and ends, so two processes never share the session marker and the
// recovery file. The socket is the user's alone; one left by a crashed run is replaced.
//
// Threads: main thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace corvinelle::shell {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int connectTimeoutMs = 1000;
    // A message larger than this is dropped: a well-formed one is a short list of paths.
    static constexpr qint64 maxMessageBytes = 1 << 20;

    // $XDG_RUNTIME_DIR/corvinelle.sock (the runtime folder Qt finds when the variable is unset).
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `absolutePaths` to a running first copy; true when one took them.
    bool sendToRunning(const QStringList& absolutePaths) const;
    // Becomes the first copy: listens, replacing a stale socket. False when that fails.
    bool listen();

signals:
    // A later start's files, in the order given; empty when it was started without any.
    void openRequested(const QList<QUrl>& urls);

private:
    void acceptConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace corvinelle::shell
