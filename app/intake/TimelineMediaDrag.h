#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>

// The drag of one media item from the library to the timeline. The path travels only inside
// this process, in a MediaPathMimeData object: what the drag offers to the window system is a
// token format ("<process id>:<token of this run>"), never the path, so every platform has a
// type to accept for our windows and no other program learns the path. A drag is ours only when
// it is that object, made by this process in this run; a drag from another program is judged by
// its other formats even when it names our type or copies the token.
//
// Threads: main thread (drags and drops happen there); the run's token is made once, safely.
namespace corvinelle::intake::TimelineMediaDrag {

// The type the drag stands for inside the application.
inline constexpr const char* typeIdentifier = "app.corvinelle.media-path";
// The one format offered to the window system.
inline constexpr const char* tokenFormat = "application/x-corvinelle-drag-token";

class MediaPathMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit MediaPathMimeData(QByteArray pathUtf8);

    const QByteArray& pathBytes() const { return path_; }
    qint64 processId() const { return processId_; }
    const QByteArray& runToken() const { return token_; }
    // The path's last component, as a file name for the drag.
    QString suggestedName() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray path_;
    qint64 processId_;
    QByteArray token_;
};

// A new drag payload for `path` (owned by the caller, then by the drag).
MediaPathMimeData* makeMimeData(const QString& path);

// Whether `data` is our payload, made by this process in this run.
bool isInternal(const QMimeData& data);

// The path of an internal payload whose bytes are non-empty, valid UTF-8; none otherwise.
std::optional<QString> loadPath(const QMimeData& data);

}  // namespace corvinelle::intake::TimelineMediaDrag
