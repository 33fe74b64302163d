/*
 * Orders the result list by a grid column and decides which way the next title click sorts. The
 * direction NextSortDirection returns is in the form SortResults takes. SortResults sends the
 * number, size and time columns through sortByKey, which works on keys computed beforehand, and
 * the text columns through CompareAscending at each comparison. timeOf and sizeOf serve both
 * SortResults and CompareAscending, so the two agree on where unknown values go.
 */
#include "engine/result_sort.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/find_element.h"
#include "engine/result_row.h"

namespace kelvane {

namespace {

template <typename Key>
int compareValues(Key a, Key b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool isTimeColumn(int column)
{
    return column == colModified || column == colCreated || column == colAccessed;
}

// A value the record does not know (its status could not be read) sorts before every known one, as its empty
// cell does among texts.
TDateTime timeOf(const TKvFindElement& record, int column)
{
    if (record.StatusUnknown)
        return std::numeric_limits<TDateTime>::lowest();
    // The default stands for colAccessed, so callers must pass one of the three time columns.
    switch (column) {
    case colModified:
        return record.Modified();
    case colCreated:
        return record.Created();
    default:
        return record.Accessed();
    }
}

// Ascending order is thus unknown sizes first, then the negative codes, then files from 0 bytes
// up.
std::int64_t sizeOf(const TKvFindElement& record)
{
    // The negative size codes come from the entry's kind and stay known.
    return record.StatusUnknown && record.Size >= 0 ? std::numeric_limits<std::int64_t>::min() : record.Size;
}

// Sorts by a key computed once per record: the local times cost a time-zone lookup each.
template <typename Key, typename KeyOf>
void sortByKey(std::vector<TKvFindElement*>& items, int direction, KeyOf keyOf)
{
    std::vector<std::pair<Key, TKvFindElement*>> keyed;
    keyed.reserve(items.size());
    for (TKvFindElement* record : items)
        keyed.emplace_back(keyOf(*record), record);
    // Both directions use a strict less-than on the key alone, as std::sort requires; reversing by
    // negation would put equal keys before each other.
    if (direction == kSortAscending)
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    // The list is untouched up to here, so an exception while the keys are built leaves the old
    // order in place.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].second;
}

} // namespace

bool SortableColumn(int column)
{
    return column >= 0 && column < kColumnCount && column != colPreviewHidden;
}

int CompareAscending(const TKvFindElement& a, const TKvFindElement& b, int column)
{
    switch (column) {
    case colNr:
        return compareValues(a.Nr, b.Nr);
    case colName:
        return CompareSortTexts(a.Name(), b.Name());
    case colExt:
        return CompareSortTexts(a.Ext(), b.Ext());
    case colFolder:
        return CompareSortTexts(a.Folder(), b.Folder());
    case colTarget:
        return CompareSortTexts(a.Target(), b.Target());
    case colTargetExists:
        return CompareSortTexts(a.TargetExists(), b.TargetExists());
    case colSize:
        return compareValues(sizeOf(a), sizeOf(b));
    case colAttr:
        return CompareSortTexts(a.AttrText(), b.AttrText());
    case colModified:
    case colCreated:
    case colAccessed:
        return compareValues(timeOf(a, column), timeOf(b, column));
    case colPreview:
        return CompareSortTexts(a.Preview(), b.Preview());
    default:
        return 0;
    }
}

void SortResults(TResultList& results, int column, int direction)
{
    std::vector<TKvFindElement*>& items = results.Items();
    if (!SortableColumn(column) || items.size() < 2)
        return;
    if (isTimeColumn(column)) {
        sortByKey<TDateTime>(items, direction, [column](const TKvFindElement& r) { return timeOf(r, column); });
        return;
    }
    if (column == colNr) {
        sortByKey<std::int32_t>(items, direction, [](const TKvFindElement& r) { return r.Nr; });
        return;
    }
    if (column == colSize) {
        sortByKey<std::int64_t>(items, direction, [](const TKvFindElement& r) { return sizeOf(r); });
        return;
    }
    // Any direction other than kSortAscending, 0 included, sorts descending.
    const bool ascending = direction == kSortAscending;
    // Swapping the arguments reverses the order while equal records still compare as equal both
    // ways.
    std::sort(items.begin(), items.end(), [column, ascending](const TKvFindElement* a, const TKvFindElement* b) {
        return ascending ? CompareAscending(*a, *b, column) < 0 : CompareAscending(*b, *a, column) < 0;
    });
}

int TSortState::NextSortDirection(int column)
{
    // Clicks on columns 7, 7, 7, 1 give descending, ascending, descending, descending. The initial
    // direction 0 is not kSortDescending, but a first click on column 0 matches the initial
    // FLastSortCol and takes the branch below, which then also gives descending.
    int direction = kSortDescending;
    if (column == FLastSortCol)
        direction = FLastSortDir == kSortDescending ? kSortAscending : kSortDescending;
    FLastSortCol = column;
    FLastSortDir = direction;
    return direction;
}

} // namespace kelvane
