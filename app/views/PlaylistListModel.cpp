/*
 * Reads rows straight from the application model's playlist and stores no copy of them. A drag
 * turns the chosen rows into a short text of row numbers, and the drop parses that text and hands
 * the numbers with a target to moveRows_. The new order comes back as playlistChanged, which
 * resets the whole list, so views lose their selection and must restore it.
 */
#include "app/views/PlaylistListModel.h"

#include <QMimeData>

#include <algorithm>

#include "app/model/AppModel.h"

namespace corvinelle::views {

PlaylistListModel::PlaylistListModel(model::AppModel& model, MoveRows moveRows, QObject* parent)
    : QAbstractListModel(parent), model_(model), moveRows_(std::move(moveRows)) {
    connect(&model_, &model::AppModel::playlistChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

QString PlaylistListModel::tooltip(const QString& name, const QString& duration) {
    return name + QStringLiteral(" \u00B7 ") + duration;
}

int PlaylistListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root index has children, and a track row reports none.
    return parent.isValid() ? 0 : static_cast<int>(model_.playlist().size());
}

QVariant PlaylistListModel::data(const QModelIndex& index, int role) const {
    const auto& playlist = model_.playlist();
    // An index may be older than the current playlist, so the row is checked against the present
    // size before it is used.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= playlist.size()) return {};
    const auto& item = playlist[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return item.displayName;
        case Qt::ToolTipRole:
            return tooltip(item.displayName, item.usableDurationLabel());
        case IdRole:
            return item.id();
        case DurationLabelRole:
            return item.usableDurationLabel();
        default:
            return {};
    }
}

Qt::ItemFlags PlaylistListModel::flags(const QModelIndex& index) const {
    // Drops land between rows (on the root), never on a row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions PlaylistListModel::supportedDropActions() const { return Qt::MoveAction; }

QStringList PlaylistListModel::mimeTypes() const { return {QString::fromLatin1(rowsFormat)}; }

QMimeData* PlaylistListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) rows.push_back(index.row());
    }
    // Indexes come in no guaranteed order and can repeat a row. Rows 3, 1, 3 become 1, 3 and are
    // written as "1 3".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    for (const int row : rows) bytes += QByteArray::number(row) + ' ';
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(rowsFormat), bytes.trimmed());
    return data;
}

// The position is ignored: a move carrying this list's own format is accepted anywhere, and
// dropMimeData works out the target.
bool PlaylistListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex&) const {
    return data && action == Qt::MoveAction && data->hasFormat(QString::fromLatin1(rowsFormat));
}

bool PlaylistListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    std::vector<int> offsets;
    for (const QByteArray& part : data->data(QString::fromLatin1(rowsFormat)).split(' ')) {
        // Parts that are not numbers are skipped, including the single empty part that empty data
        // splits into.
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok) offsets.push_back(value);
    }
    if (offsets.empty()) return false;
    const int count = rowCount();
    // On a row: before it; past the rows: after the last.
    int target = row;
    // Qt passes row -1 when the drop is not between two rows. With 5 tracks, a drop on row 2 gives
    // target 2 and one on the empty area gives 5. The target counts the dragged rows as still in
    // place, and 5 is valid because it means after the last.
    if (target < 0) target = parent.isValid() ? parent.row() : count;
    if (moveRows_) moveRows_(std::move(offsets), std::clamp(target, 0, count));
    // Reported as not dropped: a move the view saw succeed would make it remove the dragged rows.
    return false;
}

}  // namespace corvinelle::views
