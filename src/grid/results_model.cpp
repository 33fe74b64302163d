#include "grid/results_model.h"

#include <algorithm>
#include <unordered_map>

#include <unordered_set>

#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QStringList>

#include "engine/find_element.h"
#include "engine/live_results.h"
#include "shell/file_mime_data.h"

namespace kelvane {

namespace {

// The texts of the row that stands in for an empty result list.
const char* const kNoElementsNr = "--";
const char* const kNoElementsText = "No elements found";

// A gone row stays readable: grey, struck through.
const QColor kGoneRowColor(120, 120, 120);

// Removing more separate runs of rows than this one by one would cost more than starting the views again.
constexpr std::size_t kMostRemovedRuns = 64;

} // namespace

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // Filled here so that headers have titles before any call of setColumnSet; the set matches the
    // initial m_columnSet.
    for (int column = 0; column < kColumnCount; ++column)
        m_titles[static_cast<std::size_t>(column)] = QString::fromUtf8(ColumnTitle(column, ColumnSet::Normal));
}

void ResultsModel::setResults(TResultList* results)
{
    // The row count restarts at 0 even when the new list already holds records; they appear with
    // the next syncRowCount. The former list is only let go of, not deleted.
    beginResetModel();
    m_results = results;
    m_rows = 0;
    m_noElementsFound = false;
    m_widestNr.clear();
    m_widestSize.clear();
    endResetModel();
}

std::size_t ResultsModel::recordCount() const
{
    return m_results ? m_results->Count() : 0;
}

void ResultsModel::syncRowCount()
{
    const std::size_t count = recordCount();
    const auto announced = static_cast<std::size_t>(m_rows);
    // Only counts are compared, so a list cleared and refilled to the same length would look
    // unchanged here; that is why clearing needs reset first.
    if (count == announced)
        return;
    if (count < announced) {
        // The list was cleared behind our back: start again from what it holds now.
        beginResetModel();
        m_rows = static_cast<int>(count);
        m_noElementsFound = false;
        m_widestNr.clear();
        m_widestSize.clear();
        // With an empty list, count - 1 wraps to the largest std::size_t; the recordCount() check
        // in measureNumbers then ends the loop before its first pass.
        measureNumbers(0, count - 1);
        endResetModel();
        return;
    }
    if (m_noElementsFound) {
        beginRemoveRows(QModelIndex(), 0, 0);
        m_noElementsFound = false;
        endRemoveRows();
    }
    // Before the views hear of the rows, so that they can make room for the numbers at once.
    measureNumbers(announced, count - 1);
    // Qt takes the first and last new row, both inclusive: with 3 rows announced and 5 records,
    // rows 3 and 4 are inserted.
    beginInsertRows(QModelIndex(), m_rows, static_cast<int>(count) - 1);
    m_rows = static_cast<int>(count);
    endInsertRows();
}

void ResultsModel::measureNumbers(std::size_t first, std::size_t last)
{
    if (!m_results)
        return;
    std::string text;
    // Length in bytes stands for width, and only a longer text replaces the kept one: after "999",
    // "1000" is taken, but a following "1001" is not. Since texts never get shorter here, callers
    // clear them to start over.
    for (std::size_t row = first; row <= last && row < recordCount(); ++row) {
        const TKvFindElement& record = (*m_results)[row];
        text.clear();
        AppendResultCell(text, record, colNr, m_columnSet);
        if (text.size() > m_widestNr.size())
            m_widestNr = text;
        text.clear();
        AppendResultCell(text, record, colSize, m_columnSet);
        if (text.size() > m_widestSize.size())
            m_widestSize = text;
    }
}

QString ResultsModel::widestNumberText(int column) const
{
    if (column == colNr)
        return QString::fromUtf8(m_widestNr.data(), static_cast<qsizetype>(m_widestNr.size()));
    if (column == colSize)
        return QString::fromUtf8(m_widestSize.data(), static_cast<qsizetype>(m_widestSize.size()));
    return {};
}

void ResultsModel::reset()
{
    // m_results stays set, so a syncRowCount before the list is really emptied would announce its
    // records again.
    beginResetModel();
    m_rows = 0;
    m_noElementsFound = false;
    m_widestNr.clear();
    m_widestSize.clear();
    endResetModel();
}

void ResultsModel::removeResultRow(int row)
{
    if (!m_results || m_noElementsFound || row < 0 || row >= m_rows)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_results->RemoveAt(static_cast<std::size_t>(row));
    // Lowered together with the list, so records still waiting stay waiting: 5 rows announced of 7
    // records become 4 of 6, and the next sync still inserts 2.
    --m_rows;
    endRemoveRows();
}

void ResultsModel::recordsChanged(const std::vector<const TKvFindElement*>& records)
{
    if (!m_results || m_noElementsFound || records.empty() || m_rows == 0)
        return;
    const std::unordered_set<const TKvFindElement*> wanted(records.begin(), records.end());
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows && static_cast<std::size_t>(row) < recordCount(); ++row) {
        if (wanted.contains(&(*m_results)[static_cast<std::size_t>(row)])) {
            if (first < 0)
                first = row;
            last = row;
            measureNumbers(static_cast<std::size_t>(row), static_cast<std::size_t>(row));
        }
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

std::vector<const TKvFindElement*> ResultsModel::removeGoneRows()
{
    if (!m_live || m_live->GoneCount() == 0)
        return {};
    return removeRowsWhere([this](const TKvFindElement* record) { return m_live->GoneSince(*record) != nullptr; });
}

std::size_t ResultsModel::removeRecordRows(const std::vector<const TKvFindElement*>& records)
{
    if (records.empty())
        return 0;
    const std::unordered_set<const TKvFindElement*> leaving(records.begin(), records.end());
    return removeRowsWhere([&leaving](const TKvFindElement* record) { return leaving.contains(record); }).size();
}

std::vector<const TKvFindElement*> ResultsModel::removeRowsWhere(
    const std::function<bool(const TKvFindElement*)>& leaves)
{
    std::vector<const TKvFindElement*> removed;
    if (!m_results || m_noElementsFound)
        return removed;
    std::vector<TKvFindElement*>& items = m_results->Items();
    const auto shown = std::min(static_cast<std::size_t>(m_rows), items.size());
    // The runs of rows that leave, from the bottom up so that each removal leaves the rows above in place.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t row = shown; row-- > 0;) {
        if (!leaves(items[row]))
            continue;
        removed.push_back(items[row]);
        if (!runs.empty() && runs.back().first == row + 1)
            runs.back().first = row;
        else
            runs.emplace_back(row, row);
    }
    if (runs.empty())
        return removed;
    if (runs.size() > kMostRemovedRuns) {
        beginResetModel();
        const std::unordered_set<const TKvFindElement*> leaving(removed.begin(), removed.end());
        std::erase_if(items, [&leaving](const TKvFindElement* record) { return leaving.contains(record); });
        m_rows = static_cast<int>(std::min(items.size(), static_cast<std::size_t>(m_rows) - removed.size()));
        endResetModel();
        return removed;
    }
    for (const auto& [first, last] : runs) {
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
        items.erase(
            items.begin() + static_cast<std::ptrdiff_t>(first), items.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        m_rows -= static_cast<int>(last - first + 1);
        endRemoveRows();
    }
    return removed;
}

const TFileTime* ResultsModel::goneSince(int row) const
{
    if (!m_live || m_live->GoneCount() == 0 || m_noElementsFound || !m_results || row < 0
        || static_cast<std::size_t>(row) >= recordCount())
        return nullptr;
    return m_live->GoneSince((*m_results)[static_cast<std::size_t>(row)]);
}

QString ResultsModel::archiveText(int row) const
{
    if (m_results == nullptr || m_noElementsFound || row < 0 || static_cast<std::size_t>(row) >= recordCount())
        return {};
    // A member of an archive says where it lies and what the commands act on.
    const std::string_view archive = (*m_results)[static_cast<std::size_t>(row)].ArchivePath();
    if (archive.empty())
        return {};
    return QStringLiteral("Inside the archive %1: Open and Show in folder act on the archive")
        .arg(QString::fromUtf8(archive.data(), static_cast<qsizetype>(archive.size())));
}

QString ResultsModel::goneText(int row) const
{
    const TFileTime* since = goneSince(row);
    if (since == nullptr)
        return {};
    std::string text = "Gone since ";
    AppendGridDateTime(text, FileTimeToLocalDateTime(*since));
    text += ": deleted or moved away";
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ResultsModel::renameResultRow(int row, const std::string& fileName)
{
    if (!m_results || m_noElementsFound || row < 0 || row >= m_rows)
        return;
    m_results->RenameAt(static_cast<std::size_t>(row), fileName);
    // A name that starts with a dot is hidden, as the walk takes it.
    TKvFindElement& record = (*m_results)[static_cast<std::size_t>(row)];
    const std::uint32_t attr = record.Attr() & ~static_cast<std::uint32_t>(faHidden);
    record.SetAttr(!fileName.empty() && fileName.front() == '.' ? attr | faHidden : attr);
    Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1), { Qt::DisplayRole });
}

void ResultsModel::setNoElementsFound(bool on)
{
    // The stand-in row only ever replaces an empty list.
    if (on == m_noElementsFound || (on && m_rows > 0))
        return;
    if (on) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_noElementsFound = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), 0, 0);
        m_noElementsFound = false;
        endRemoveRows();
    }
}

void ResultsModel::setColumnSet(ColumnSet set)
{
    m_columnSet = set;
    // The size texts depend on the set.
    m_widestSize.clear();
    if (m_rows > 0 && !m_noElementsFound)
        measureNumbers(0, static_cast<std::size_t>(m_rows) - 1);
    for (int column = 0; column < kColumnCount; ++column)
        m_titles[static_cast<std::size_t>(column)] = QString::fromUtf8(ColumnTitle(column, set));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), { Qt::DisplayRole });
}

void ResultsModel::setColumnTitle(int column, const QString& title)
{
    if (column < 0 || column >= kColumnCount)
        return;
    // Lasts until the next setColumnSet, which overwrites all titles.
    m_titles[static_cast<std::size_t>(column)] = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

QString ResultsModel::columnTitle(int column) const
{
    if (column < 0 || column >= kColumnCount)
        return {};
    return m_titles[static_cast<std::size_t>(column)];
}

void ResultsModel::beginReorder()
{
    // Emitted before the indexes are collected, because views and selection models may create
    // persistent indexes in answer to it.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_reorderIndexes = persistentIndexList();
    m_reorderRecords.clear();
    m_reorderRecords.reserve(static_cast<std::size_t>(m_reorderIndexes.size()));
    for (const QModelIndex& kept : m_reorderIndexes) {
        const bool isRecord = !m_noElementsFound && m_results && static_cast<std::size_t>(kept.row()) < recordCount();
        // Records are recognised by address, so the reordering must leave each record where it is
        // in memory and change only its place in the list. A null marks an index without a record.
        m_reorderRecords.push_back(isRecord ? &(*m_results)[static_cast<std::size_t>(kept.row())] : nullptr);
    }
}

void ResultsModel::endReorder()
{
    QModelIndexList moved;
    moved.reserve(m_reorderIndexes.size());
    if (!m_reorderIndexes.isEmpty()) {
        // Where each record stands now; only the rows announced to the views count.
        std::unordered_map<const TKvFindElement*, int> rowOf;
        rowOf.reserve(static_cast<std::size_t>(m_rows));
        for (int row = 0; row < m_rows && static_cast<std::size_t>(row) < recordCount(); ++row)
            rowOf.emplace(&(*m_results)[static_cast<std::size_t>(row)], row);
        for (qsizetype i = 0; i < m_reorderIndexes.size(); ++i) {
            const QModelIndex& kept = m_reorderIndexes.at(i);
            const auto found = rowOf.find(m_reorderRecords[static_cast<std::size_t>(i)]);
            // A null is never in the map, so such an index stays put. An index on row 4 whose
            // record now stands first becomes row 0, same column.
            moved.append(found == rowOf.end() ? kept : index(found->second, kept.column()));
        }
        // Has to precede layoutChanged, at which the views read their indexes again.
        changePersistentIndexList(m_reorderIndexes, moved);
    }
    m_reorderIndexes.clear();
    m_reorderRecords.clear();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_noElementsFound ? 1 : m_rows;
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString ResultsModel::cellText(int row, int column) const
{
    if (m_noElementsFound) {
        if (column == colNr)
            return QString::fromUtf8(kNoElementsNr);
        if (column == colName)
            return QString::fromUtf8(kNoElementsText);
        return {};
    }
    // A row may outlive its record for a moment while the list is being cleared; show it empty then.
    if (!m_results || static_cast<std::size_t>(row) >= recordCount())
        return {};
    // One buffer serves every cell to spare allocations; the returned QString holds its own copy.
    // Calls must therefore not overlap between threads.
    m_cellBuffer.clear();
    AppendResultCell(m_cellBuffer, (*m_results)[static_cast<std::size_t>(row)], column, m_columnSet);
    // Names that are not valid UTF-8 come out with replacement characters.
    return QString::fromUtf8(m_cellBuffer.data(), static_cast<qsizetype>(m_cellBuffer.size()));
}

Utf16Range ResultsModel::previewHit(int row) const
{
    if (m_noElementsFound || !m_results || row < 0 || static_cast<std::size_t>(row) >= recordCount())
        return {};
    const TKvFindElement& record = (*m_results)[static_cast<std::size_t>(row)];
    // The cell's text is the preview alone, converted as cellText converts it.
    return Utf16RangeOfUtf8(record.Preview(), record.PreviewHitStart(), record.PreviewHitLength());
}

std::vector<Utf16Range> ResultsModel::previewHits(int row) const
{
    std::vector<Utf16Range> ranges;
    if (m_noElementsFound || !m_results || row < 0 || static_cast<std::size_t>(row) >= recordCount())
        return ranges;
    const TKvFindElement& record = (*m_results)[static_cast<std::size_t>(row)];
    for (const auto& [start, length] : record.PreviewHits())
        ranges.push_back(Utf16RangeOfUtf8(record.Preview(), start, length));
    return ranges;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
            | (ColumnRightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole:
    case Qt::ForegroundRole:
    case Qt::ToolTipRole: {
        if (goneSince(index.row()) == nullptr) {
            if (role != Qt::ToolTipRole)
                return {};
            const QString archive = archiveText(index.row());
            return archive.isEmpty() ? QVariant() : QVariant(archive);
        }
        if (role == Qt::ToolTipRole)
            return goneText(index.row());
        if (role == Qt::ForegroundRole)
            return kGoneRowColor;
        // Only the stroke is set: the face and size stay the grid's.
        QFont struck;
        struck.setStrikeOut(true);
        return struck;
    }
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_titles[static_cast<std::size_t>(section)];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
            | (ColumnRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // The "No elements found" row stands for no file: there is nothing to drag.
    return m_noElementsFound ? flags : flags | Qt::ItemIsDragEnabled;
}

std::vector<std::string> ResultsModel::pathsOfRows(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.model() == this)
            rows.push_back(index.row());
    }
    // Each row once, in the order the grid shows them, whatever order the cells were selected in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::string> paths;
    for (const int row : rows) {
        if (m_results != nullptr && !m_noElementsFound && row >= 0 && static_cast<std::size_t>(row) < recordCount())
            paths.push_back((*m_results)[static_cast<std::size_t>(row)].FullPath());
    }
    return paths;
}

QStringList ResultsModel::mimeTypes() const
{
    return { QString::fromLatin1(kUriListType), QString::fromLatin1(kPlainTextType),
        QString::fromLatin1(kGnomeCopiedFilesType) };
}

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const
{
    const std::vector<std::string> paths = pathsOfRows(indexes);
    if (paths.empty())
        return nullptr;
    return NewFileListMimeData(paths, FileListUse::Drag);
}

Qt::DropActions ResultsModel::supportedDragActions() const
{
    // The files are the user's: a drop copies or links them, the grid never gives them away.
    return Qt::CopyAction | Qt::LinkAction;
}

} // namespace kelvane
