/*
 * Checks that a dragged media path can be read back only from the MediaPathMimeData object made in
 * this process. Outside, the drag offers just a token built from the process id and a run token,
 * never the path.
 */
#include "app/intake/TimelineMediaDrag.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::intake::TimelineMediaDrag {
namespace {

TEST(TimelineMediaDrag, PathRoundTripsInsideTheProcess) {
    const QString path = QString::fromUtf8("/home/ü/My Photos/Café 1.jpg");
    const std::unique_ptr<MediaPathMimeData> data(makeMimeData(path));
    EXPECT_TRUE(isInternal(*data));
    EXPECT_EQ(loadPath(*data), path);
    EXPECT_EQ(data->suggestedName(), QString::fromUtf8("Café 1.jpg"));
}

TEST(TimelineMediaDrag, EmptyOrInvalidBytesGiveNoPath) {
    // C3 opens a two-byte UTF-8 sequence that 28 cannot continue, so the bytes are not valid text.
    // The data still counts as internal: origin and readable path are separate answers.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xC3\x28", 2)}) {
        MediaPathMimeData data(bytes);
        EXPECT_TRUE(isInternal(data));
        EXPECT_EQ(loadPath(data), std::nullopt) << bytes.toHex().toStdString();
    }
}

TEST(TimelineMediaDrag, OnlyTheTokenIsOfferedOutside) {
    const std::unique_ptr<MediaPathMimeData> data(makeMimeData(QStringLiteral("/tmp/secret/a.jpg")));
    EXPECT_EQ(data->formats(), QStringList{QString::fromLatin1(tokenFormat)});
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(typeIdentifier)));
    EXPECT_TRUE(data->data(QString::fromLatin1(typeIdentifier)).isEmpty());
    const QByteArray token = data->data(QString::fromLatin1(tokenFormat));
    EXPECT_EQ(token, QByteArray::number(qint64(::getpid())) + ':' + data->runToken());
    EXPECT_FALSE(token.contains("secret"));
}

TEST(TimelineMediaDrag, ForeignPayloadNamingOurTypeIsExternal) {
    const std::unique_ptr<MediaPathMimeData> ours(makeMimeData(QStringLiteral("/home/a/b.jpg")));
    // A plain QMimeData gets both format names and even the genuine token, so neither can be what
    // makes a drag internal.
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(typeIdentifier), QByteArray("/home/a/b.jpg"));
    foreign.setData(QString::fromLatin1(tokenFormat), ours->data(QString::fromLatin1(tokenFormat)));
    EXPECT_FALSE(isInternal(foreign));
    EXPECT_EQ(loadPath(foreign), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::intake::TimelineMediaDrag
