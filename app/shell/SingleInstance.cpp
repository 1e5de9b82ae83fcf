/*
 * Carries a list of paths from a later start to the first copy over a local socket.
 * sendToRunning() writes it as one QDataStream string list; in the first copy acceptConnection()
 * gathers the bytes, decodes them and emits openRequested() with file URLs. Call sendToRunning()
 * first and listen() after it returned false, because listen() removes a socket file that blocks
 * it.
 */
#include "app/shell/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>

namespace corvinelle::shell {

QString SingleInstance::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("corvinelle.sock"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const QStringList& absolutePaths) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        // An empty list still yields bytes, its zero count, so the first copy hears of a start
        // without files.
        out << absolutePaths;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(connectTimeoutMs)) return false;
    socket.disconnectFromServer();
    // The socket dies with this function, so a connection still closing gets time to send what is
    // left.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Takes effect when listening starts, so it must be set before listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Nobody answered sendToRunning(), so a socket file there is a dead run's.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Owned by the read handler's connection, which ends with the socket or this object.
        auto buffer = std::make_shared<QByteArray>();
        const auto read = [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageBytes) {
                socket->abort();
                return;
            }
            QDataStream stream(*buffer);
            // The bytes may come in pieces: a failed commit leaves the buffer whole, and the next
            // readyRead decodes it again from the start.
            stream.startTransaction();
            QStringList paths;
            stream >> paths;
            if (!stream.commitTransaction()) return;  // more to come
            buffer->clear();
            QList<QUrl> urls;
            for (const QString& path : paths) {
                if (!path.isEmpty()) urls.push_back(QUrl::fromLocalFile(path));
            }
            emit openRequested(urls);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Bytes that arrived before the connect above raise no new signal, so they are read here.
        if (socket->bytesAvailable() > 0) read();
    }
}

}  // namespace corvinelle::shell
