/*
 * Wraps a media path in a QMimeData subclass and gives it back only to the process that made it.
 * makeMimeData() stamps the object with the process id and the run's token, and loadPath() reads
 * the path only after isInternal() has checked both.
 */
#include "app/intake/TimelineMediaDrag.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <unistd.h>

namespace corvinelle::intake::TimelineMediaDrag {

namespace {

// Random, made once per process: a payload left over from another run, or forged by another
// program that read our token format, carries a different one.
const QByteArray& thisRunToken() {
    static const QByteArray token = [] {
        // Four 32-bit words are 16 bytes, so the token is 32 hexadecimal digits.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    }();
    return token;
}

qint64 thisProcess() { return static_cast<qint64>(::getpid()); }

}  // namespace

MediaPathMimeData::MediaPathMimeData(QByteArray pathUtf8)
    : path_(std::move(pathUtf8)), processId_(thisProcess()), token_(thisRunToken()) {}

QString MediaPathMimeData::suggestedName() const { return QFileInfo(QString::fromUtf8(path_)).fileName(); }

QStringList MediaPathMimeData::formats() const { return {QString::fromLatin1(tokenFormat)}; }

bool MediaPathMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == QLatin1String(tokenFormat);
}

QVariant MediaPathMimeData::retrieveData(const QString& mimeType, QMetaType) const {
    if (mimeType != QLatin1String(tokenFormat)) return {};
    return QByteArray::number(processId_) + ':' + token_;
}

MediaPathMimeData* makeMimeData(const QString& path) { return new MediaPathMimeData(path.toUtf8()); }

bool isInternal(const QMimeData& data) {
    // The cast fails for a plain QMimeData, whatever formats it lists. The process id also tells a
    // forked child from its parent, since both would hold the same token.
    const auto* ours = qobject_cast<const MediaPathMimeData*>(&data);
    return ours && ours->processId() == thisProcess() && ours->runToken() == thisRunToken();
}

std::optional<QString> loadPath(const QMimeData& data) {
    if (!isInternal(data)) return std::nullopt;
    const QByteArray& bytes = static_cast<const MediaPathMimeData&>(data).pathBytes();
    if (bytes.isEmpty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy result; storing it as a QString runs the decoding, so hasError()
    // must come after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace corvinelle::intake::TimelineMediaDrag
