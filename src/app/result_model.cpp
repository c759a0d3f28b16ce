/*
 * Serves a flat list of two-column result rows to a Qt view, with display text only and converted
 * from Text as each cell is painted. replaceAll swaps the whole list under a model reset,
 * appendRows adds rows at the end under an insert notice, and updateRows overwrites existing rows
 * in place and reports them changed.
 */
#include "app/result_model.h"

#include "display_text.h"

namespace quillmoss {

int ResultModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children; any valid parent gets zero, which keeps the list flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    // Other roles and out-of-range rows or columns yield an empty variant.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
        index.column() > 1)
        return {};
    // Converted when painted: only the visible cells ever are.
    const Text& text = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    return displayString(text);
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == 0) return QStringLiteral("种子名称");
        if (section == 1) return QStringLiteral("下载地址");
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultModel::replaceAll(std::vector<ResultRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ResultModel::appendRows(std::vector<ResultRow> rows) {
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    // The insert range is inclusive: 3 rows held plus 2 new gives rows 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (ResultRow& row : rows) rows_.push_back(std::move(row));
    endInsertRows();
}

void ResultModel::updateRows(int first, std::vector<ResultRow> rows) {
    if (rows.empty()) return;
    // The caller must keep first plus the count within the rows already held.
    for (size_t i = 0; i < rows.size(); ++i) rows_[static_cast<size_t>(first) + i] = std::move(rows[i]);
    // The changed range spans both columns of every replaced row.
    emit dataChanged(index(first, 0), index(first + static_cast<int>(rows.size()) - 1, 1),
                     {Qt::DisplayRole});
}

}  // namespace quillmoss
