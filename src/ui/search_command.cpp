#include "ui/main_window.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>

#include "engine/find_element.h"
#include "engine/kv_error.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/untrusted_mounts.h"
#include "engine/watched_folders.h"
#include "grid/live_rows.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "index/index_store.h"
#include "places/special_folders.h"
#include "ui/history_combo_box.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

// The status bar's second panel, the search's state.
constexpr int kStatePanel = 1;

constexpr int kHistorySize = 10;

} // namespace

void TForm1::createSearcher()
{
    // The searcher reads ahead with one worker per processor the window may use: more of them would only take
    // turns on the same processors, with the window's own thread among them, whose turns then come late.
    m_searcher = std::make_unique<TKvFileSearcher>(&m_searchEvents);
    m_model->setResults(&m_searcher->Results());
    m_indexStore = std::make_unique<TIndexStore>(DefaultIndexFolder());
    m_watchedFolders = std::make_unique<TWatchedFolders>();
    // Used by a walk only while it reads the index.
    m_searcher->QuietFolders = m_watchedFolders.get();
    SetUseListingIndex(m_useListingIndex);
    SetUntrustedMounts(m_untrustedMounts);
}

void TForm1::SetUseListingIndex(bool use)
{
    m_useListingIndex = use;
    // Read once as each walk starts; a walk running now goes on as it began.
    m_searcher->Index = use && !m_indexStore->Folder().empty() ? m_indexStore.get() : nullptr;
}

void TForm1::SetUntrustedMounts(const std::string& list)
{
    m_untrustedMounts = list;
    // Resolved as each walk starts, against the mount table of that moment; a searcher made later takes the list
    // from m_untrustedMounts.
    if (m_searcher)
        m_searcher->UntrustedMounts = SplitUntrustedMounts(list);
}

void TForm1::SetNormalColumnTitles()
{
    m_model->setColumnSet(ColumnSet::Normal);
}

void TForm1::SetTargetColumnTitles()
{
    m_model->setColumnSet(ColumnSet::Target);
}

TSearchRequest TForm1::snapshotRequest() const
{
    // The options the Options and Filter windows announced; everything else is read from the controls now.
    TSearchRequest request;
    request.AllowFilterNameMode = m_allowFilterNameMode;
    request.TryUtf8 = m_tryUtf8;
    request.ExcludeExistingDirTargets = m_liveOptions.ExcludeExistingDirTargets;
    request.Filters = m_liveOptions.Filters;

    // The texts as typed: the preparation trims them and compares the base folder untrimmed where that matters.
    request.BaseFolder = ToUtf8(RequestText(ComboBox1));
    request.MaskText = ToUtf8(RequestText(ComboBox2));
    request.TextToFind = ToUtf8(RequestText(ComboBox3));
    request.Subfolders = CB_Subfolders->isChecked();
    request.Files = CB_Files->isChecked();
    request.Folders = CB_Folders->isChecked();
    request.TargetMode = CB_Target->isChecked() && !CB_Target->isHidden();
    request.TextSearch = CB_FileCont_Search->isChecked();
    request.CaseSensitive = CB_FileCont_CaseSens->isChecked();
    request.WholeWords = CB_WholeWords->isChecked();
    request.Documents = CB_Documents->isChecked();
    request.Extraction = m_extraction;
    request.TextCacheCapBytes = m_textCacheCapBytes;
    request.TextCache = m_textCacheCapBytes > 0;
    request.TextMode = CB_TextMode->currentIndex() == 1 ? TTextMode::Query
        : CB_TextMode->currentIndex() == 2              ? TTextMode::Regex
                                                        : TTextMode::Text;
    for (QCheckBox* box : { CB_PrFiles, CB_Windows }) {
        if (!box->isHidden() && box->isChecked())
            request.ExcludedFolders.push_back(ToUtf8(box->text()));
    }

    request.Locations = specialLocations();
    return request;
}

void TForm1::applyAdjustments(const TSearchAdjustments& adjustments)
{
    if (adjustments.FilesSwitchedOn)
        CB_Files->setChecked(true);
    if (adjustments.BaseSplit) {
        SetRequestText(ComboBox2, FromUtf8(m_search.MaskText));
        SetRequestText(ComboBox1, FromUtf8(m_search.BaseFolder));
    }
    if (adjustments.TextSearchSwitchedOff)
        switchTextSearchOff();
    if (adjustments.TextTooLong)
        m_showMessage(FromUtf8(std::string(kTextTooLongMessage)));
    if (adjustments.CaseSensitiveForced)
        CB_FileCont_CaseSens->setChecked(true);
}

void TForm1::BitBtn1Click()
{
    if (m_searching)
        return;
    m_searching = true;

    // Sizes are already grouped with spaces by the result texts; nothing process-wide to switch here.
    QElapsedTimer clock;
    clock.start();
    m_lastTurnMs = -1;
    m_lastTurnEndMs = -1;

    const QString savedCaption = windowTitle();
    setWindowTitle(QStringLiteral("Searching..."));
    StatusBar1->setPanelText(kStatePanel, QStringLiteral("Searching..."));
    setProgressPanel(QStringLiteral(" (0) ") + TrimBlanks(RequestText(ComboBox1)));

    StringGrid1->setFocus();
    SelectGridCell(StringGrid1, 1, colNr);

    ClearAll();
    SetSearchControlsEnabled(false);

    // The histories take the texts first: a text found in one comes back as the stored entry's text.
    AddToHistory(ComboBox1);
    AddToHistory(ComboBox2);
    AddToHistory(ComboBox3);

    const TSearchRequest request = snapshotRequest();
    TSearchAdjustments adjustments;
    m_search = PrepareSearch(request, &adjustments);
    applyAdjustments(adjustments);
    if (!adjustments.TextError.empty()) {
        // A malformed query or pattern: nothing is searched, and the text stays for the user to mend.
        const QString what = request.TextMode == TTextMode::Regex ? QStringLiteral("The regular expression")
                                                                  : QStringLiteral("The query");
        const QString message = what + QStringLiteral(" cannot be used: ") + FromUtf8(adjustments.TextError);
        SetSearchControlsEnabled(true);
        setWindowTitle(savedCaption);
        setProgressPanel(message);
        StatusBar1->setPanelText(kStatePanel, QString());
        m_searching = false;
        m_showMessage(message);
        if (m_closeRequested) {
            m_closeRequested = false;
            close();
        }
        return;
    }

    // The column set, with the number column's arrow: the list comes in ascending order of its numbers.
    if (m_search.TargetMode)
        SetTargetColumnTitles();
    else
        SetNormalColumnTitles();
    StringGrid1->setColumnHidden(colFolder, m_search.TargetMode);
    StringGrid1->setColumnHidden(colTarget, !m_search.TargetMode);
    StringGrid1->setColumnHidden(colTargetExists, !m_search.TargetMode);
    m_model->setColumnTitle(colNr, m_model->columnTitle(colNr) + QChar(0x25B3));

    Lab_FilExc->hide();
    Lab_FilExc->setVisible(
        m_search.FilterActive || (m_search.TargetMode && m_search.ExcludeExistingDirTargets));

    // Let the window show the empty grid and the disabled controls before the walk.
    processPendingEvents();
    // The rows stay true to the disk from the moment they come: each folder is watched as its first row arrives,
    // so that a change made while the walk goes on is seen too.
    std::vector<std::string> walked { m_search.BaseFolder };
    m_liveRows->startWalk(m_search.TargetMode, m_search.FilterActive ? &m_search.Filters : nullptr, walked);
    StringGrid1->setWalkRunning(true);
    runWalks();
    StringGrid1->setWalkRunning(false);
    processPendingEvents();
    m_model->syncRowCount();
    // Before the search's own order: the list is still in the order the walk appended it.
    m_liveRows->endWalk();

    // The list is in ascending order of number again: the next click on a title sorts descending.
    StringGrid1->sortState().FLastSortDir = kSortAscending;
    for (const int column : TSearchSession(*m_searcher, m_search).OrderClicks()) {
        if (column == colModified)
            SortResultsByModifiedNewestFirst();
        else
            StringGrid1->StringGrid1HeaderClick(column);
    }
    if (m_searcher->ResultCount() == 0)
        m_model->setNoElementsFound(true);

    SetSearchControlsEnabled(true);
    setWindowTitle(savedCaption);

    QString found = FoundText(m_searcher->ResultCount(), m_searcher->Stopped());
    if (m_searcher->CutShortCount() > 0)
        found += QStringLiteral(" - %1 cut short by the match limit").arg(m_searcher->CutShortCount());
    if (!m_searcher->UnreadableFiles().empty())
        found += QStringLiteral(" - %1 could not be read").arg(m_searcher->UnreadableFiles().size());
    if (m_liveRows->watchLimitReached())
        found += liveUpdatesOffText();
    setProgressPanel(found);
    StatusBar1->setPanelText(kStatePanel, ElapsedTimeText(clock.elapsed()));

    m_searching = false;
    if (m_closeRequested) {
        // The window was asked to close while the walk ran; now nothing holds the searcher any more.
        m_closeRequested = false;
        close();
    }
}

void TForm1::runWalks()
{
    // The walk reads the filters and the folder-target exclusion from m_liveOptions, which the Filter and Options
    // windows may change at its event points.
    TSearchSession session(*m_searcher, m_search, &m_liveOptions);
    if (!session.Run())
        showWalkError(session.Error());
}

void TForm1::switchTextSearchOff()
{
    if (CB_FileCont_Search->isChecked())
        CB_FileCont_Search->setChecked(false); // the toggle runs the change handler
    else
        CB_FileCont_SearchChange();
}

void TForm1::showWalkError(const TWalkError& error)
{
    // The search ends as usual afterwards: the results found so far stay and the window stays open.
    m_showMessage(FromUtf8(error.Message()));
}

void TForm1::BitBtn2Click()
{
    if (m_searcher)
        m_searcher->StopSearch();
}

void TForm1::ClearAll()
{
    // The watch and the views forget the rows before the records go away.
    m_liveRows->stop();
    m_model->reset();
    if (!m_searcher)
        createSearcher();
    m_searcher->ClearResults();
}

void TForm1::AddToHistory(QComboBox* combo)
{
    const QString text = RequestText(combo);
    const QString trimmed = TrimBlanks(text);
    if (trimmed.isEmpty())
        return;

    int found = -1;
    if (combo == ComboBox3) {
        // The text to find is kept exactly as typed; the last equal entry counts.
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i) == text)
                found = i;
        }
    } else if (combo == ComboBox1) {
        // File names are case-sensitive here, so folder paths compare exactly.
        found = combo->findText(trimmed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    } else {
        for (int i = 0; i < combo->count() && found < 0; ++i) {
            if (SameTextAscii(combo->itemText(i), trimmed))
                found = i;
        }
    }

    if (found < 0) {
        combo->insertItem(0, text);
    } else {
        const QString stored = combo->itemText(found);
        combo->removeItem(found);
        combo->insertItem(0, stored);
    }
    combo->setCurrentIndex(0);
    SetRequestText(combo, combo->itemText(0));

    // The tenth entry makes room, so the oldest one stays at the bottom.
    if (combo->count() > kHistorySize)
        combo->removeItem(kHistorySize - 1);
}

void TForm1::SetSearchControlsEnabled(bool enabled)
{
    for (QComboBox* combo : m_comboBoxes)
        combo->setEnabled(enabled);
    for (QCheckBox* box : m_checkBoxes)
        box->setEnabled(enabled);
    for (QToolButton* button : m_speedButtons)
        button->setEnabled(enabled);
    for (QPushButton* button : m_plainButtons)
        button->setEnabled(enabled);
    CB_TextMode->setEnabled(enabled);
    BitBtn1->setEnabled(enabled);
    BitBtn2->setEnabled(!enabled);

    if (!enabled) {
        m_speedButtonsShown.clear();
        for (QToolButton* button : m_speedButtons) {
            m_speedButtonsShown.emplace_back(button, !button->isHidden());
            button->hide();
        }
    } else {
        for (const auto& [button, shown] : m_speedButtonsShown)
            button->setVisible(shown);
        m_speedButtonsShown.clear();
    }

    if (!CB_FileCont_Search->isChecked())
        SpeedButton23->hide();

    // The grid's own tools work during a search too.
    for (QToolButton* button : { SpeedButton12, SpeedButton15, SpeedButton16, SpeedButton20 }) {
        button->show();
        button->setEnabled(true);
    }
    SpeedButton27->show();
    SpeedButton27->setEnabled(enabled);
}

void TForm1::CB_FileCont_SearchChange()
{
    const bool on = CB_FileCont_Search->isChecked();
    ComboBox3->setVisible(on);
    SpeedButton23->setVisible(on);
    CB_FileCont_CaseSens->setVisible(on);
    CB_TextMode->setVisible(on);
    CB_WholeWords->setVisible(on);
    CB_Documents->setVisible(on);
    layoutControls();
    StringGrid1->setColumnHidden(colPreview, !on);
}

void TForm1::ComboBox1KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::ComboBox2KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::ComboBox3KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::SortResultsByModifiedNewestFirst()
{
    // As a click on "Modified Date": right after a search that sorts newest first.
    StringGrid1->StringGrid1HeaderClick(colModified);
}

} // namespace kelvane
