#pragma once

// The playlist as a Qt list model for the sidebar's music list: one row per track, reset
// whenever the playlist changes. Rows dragged within the list come back through dropMimeData as
// (row offsets, target offset) for the application model to move; the Qt model never moves or
// removes rows itself, so the list always shows the application model's order.
//
// Threads: main thread.

#include <QAbstractListModel>
#include <QUuid>

#include <functional>
#include <vector>

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class PlaylistListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,  // the track's QUuid
        DurationLabelRole,          // "m:ss" of the usable length
    };
    static constexpr const char* rowsFormat = "application/x-corvinelle-playlist-rows";

    using MoveRows = std::function<void(std::vector<int> offsets, int toOffset)>;

    PlaylistListModel(model::AppModel& model, MoveRows moveRows, QObject* parent = nullptr);

    // "name · m:ss" (U+00B7 between spaces).
    static QString tooltip(const QString& name, const QString& duration);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    model::AppModel& model_;
    MoveRows moveRows_;
};

}  // namespace corvinelle::views
