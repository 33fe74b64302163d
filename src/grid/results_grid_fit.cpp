#include "grid/results_grid.h"

#include <algorithm>
#include <string_view>

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

#include "engine/find_element.h"
#include "grid/results_model.h"

namespace kelvane {

namespace {

// The extensions whose widths are kept at most: a list of many names of their own starts the count again.
constexpr qsizetype kMaxExtensionsKept = 4096;

// Every date is drawn as "yyyy.mm.dd hh:mm:ss": written with the font's widest digit, it is as wide as any date.
QString widestDateText(const QFontMetrics& metrics)
{
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    QString text = QStringLiteral("0000.00.00 00:00:00");
    text.replace(QLatin1Char('0'), widest);
    return text;
}

} // namespace

void ResultsGrid::fitNumberColumns()
{
    if (m_model == nullptr)
        return;
    const QFontMetrics metrics(font());
    // The room the cell leaves around its text: the item view's margins on both sides and the column line.
    const int margins = 2 * cellTextMargin() + 2;
    for (const int column : { static_cast<int>(colNr), static_cast<int>(colSize) }) {
        const QString widest = m_model->widestNumberText(column);
        if (!widest.isEmpty())
            widenColumn(column, metrics.horizontalAdvance(widest) + margins);
    }
    // An extension is the part of the name that tells the entries of one name apart (".bashrc", ".bash_logout").
    if (m_widestExtPixels > 0)
        widenColumn(colExt, m_widestExtPixels + margins);
    // Dates all have the same form, so the date columns fit any date whether or not one is listed yet.
    const int dateWidth = metrics.horizontalAdvance(widestDateText(metrics)) + margins;
    for (const int column :
        { static_cast<int>(colModified), static_cast<int>(colCreated), static_cast<int>(colAccessed) })
        widenColumn(column, dateWidth);
}

void ResultsGrid::fitTitleColumns()
{
    if (m_model == nullptr)
        return;
    // A column narrower than its title (the target-exists column at most fonts, the size and attribute columns in
    // target mode at larger ones) widens to show it. The title is measured as the header measures a section for its
    // contents: in bold, with the header's margins.
    const QHeaderView* header = horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    for (int column = 0; column < kColumnCount; ++column) {
        if (column == colPreviewHidden)
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.fontMetrics = QFontMetrics(bold);
        option.section = column;
        option.text = m_model->headerData(column, Qt::Horizontal).toString();
        widenColumn(
            column, header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width());
    }
}

int ResultsGrid::cellTextMargin() const
{
    return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

void ResultsGrid::widenColumn(int column, int needed)
{
    if (keptColumnWidth(column) < needed)
        setKeptColumnWidth(column, needed);
}

void ResultsGrid::doItemsLayout()
{
    const bool onlyAppendedOutOfView = m_rowsAddedOutOfView;
    m_rowsAddedOutOfView = false;
    m_layoutPending = false;
    if (!onlyAppendedOutOfView) {
        QTableView::doItemsLayout();
        return;
    }
    // Rows appended below the last one shown change the scroll bar alone: the rows shown are as they were painted,
    // and a running search, which appends rows at every turn, would repaint them all at every turn.
    updateGeometries();
}

void ResultsGrid::measureExtensions(int first, int last)
{
    if (m_model == nullptr || m_model->noElementsFound())
        return;
    const QFontMetrics metrics(font());
    if (m_extPixelsFont != font() || m_extPixels.size() > kMaxExtensionsKept) {
        m_extPixels.clear();
        m_extPixelsFont = font();
    }
    for (int row = std::max(first, 0); row <= last && row < m_model->rowCount(); ++row) {
        const QString ext = m_model->data(m_model->index(row, colExt)).toString();
        if (ext.isEmpty())
            continue;
        auto known = m_extPixels.constFind(ext);
        if (known == m_extPixels.constEnd())
            known = m_extPixels.insert(ext, metrics.horizontalAdvance(ext));
        m_widestExtPixels = std::max(m_widestExtPixels, known.value());
    }
}

bool ResultsGrid::cellTextCut(const QModelIndex& index) const
{
    if (!index.isValid() || isColumnHidden(index.column()))
        return false;
    const QString text = OneLinePreview(index.data().toString());
    if (text.isEmpty())
        return false;
    const int needed = QFontMetrics(font()).horizontalAdvance(text) + 2 * cellTextMargin();
    return needed > visualRect(index).width();
}

QString ResultsGrid::cellToolTip(const QModelIndex& index) const
{
    if (m_model == nullptr || !index.isValid())
        return {};
    QString whole = wholeCellText(index);
    const QString archive = m_model->archiveText(index.row());
    if (!archive.isEmpty())
        whole = whole.isEmpty() ? archive : whole + QLatin1Char('\n') + archive;
    const QString gone = m_model->goneText(index.row());
    if (gone.isEmpty())
        return whole;
    return whole.isEmpty() ? gone : whole + QLatin1Char('\n') + gone;
}

QString ResultsGrid::wholeCellText(const QModelIndex& index) const
{
    const int column = index.column();
    if ((column == colName || column == colExt) && !m_model->noElementsFound()) {
        const TResultList* results = m_model->results();
        if (results == nullptr || static_cast<std::size_t>(index.row()) >= results->Count())
            return {};
        const TKvFindElement& record = (*results)[static_cast<std::size_t>(index.row())];
        const QModelIndex name = index.siblingAtColumn(colName);
        const QModelIndex ext = index.siblingAtColumn(colExt);
        if (!record.Name().empty() && !cellTextCut(name) && !cellTextCut(ext))
            return {};
        const std::string_view whole = record.FileName();
        return QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
    }
    return cellTextCut(index) ? OneLinePreview(index.data().toString()) : QString();
}

} // namespace kelvane
