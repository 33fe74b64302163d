#include "ui/main_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/live_rows.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "shell/file_icons.h"
#include "shell/file_mime_data.h"
#include "shell/shell_actions.h"
#include "shell/trash.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

// The panel of StatusBar1 whose text removeVanishedRow renews with the result count.
constexpr int kProgressPanel = 0;

// The texts of the context menu's entries.
const char* const kOpen = "Open";
const char* const kOpenWith = "Open with";
const char* const kShowInFolder = "Show in folder";
const char* const kOpenInEditor = "Open in text editor";
const char* const kCopy = "Copy";
const char* const kCopyPath = "Copy path";
const char* const kExport = "Export...";
const char* const kRename = "Rename...";
const char* const kMoveToTrash = "Move to Trash";
const char* const kDelete = "Delete...";
const char* const kProperties = "Properties";

// Uses lstat, which does not follow links, so a link whose target is missing still exists. Any
// failure of the call counts as not existing.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// For messages and clipboard text only: bytes that are not valid UTF-8 are replaced in the result,
// so file operations keep using the std::string.
QString shownPath(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// strerror answers in the encoding of the locale, hence not fromUtf8.
QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void TForm1::connectGridCommands()
{
    connect(SpeedButton12, &QToolButton::clicked, StringGrid1, [this] { StringGrid1->SpeedButton12Click(); });
    connect(SpeedButton15, &QToolButton::clicked, StringGrid1,
        [this] { StringGrid1->AutoSizeGridColumn(StringGrid1->currentIndex().column()); });
    connect(SpeedButton16, &QToolButton::clicked, this, [this] { SpeedButton16Click(); });
    connect(SpeedButton20, &QToolButton::clicked, this, [this] { SpeedButton20Click(); });
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        StringGrid1DblClick(index);
    });
    // Without this policy the grid would not emit customContextMenuRequested, and the connection
    // below would never fire.
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& position) { StringGrid1ContextPopup(position); });

    // Icons by type from the shell's cache; shortcuts, desktop entries, programs and folders by their path.
    StringGrid1->setIconProvider([](const TKvFindElement& record) {
        // The last argument is true only for a file without an extension; a folder gets false
        // whatever its name looks like.
        const std::string_view ext = record.Ext();
        return SmallIconForEntry(record.FullPath(), record.IsDir, ext, !record.IsDir && ext.empty());
    });

    // The questions ask before something that cannot be undone: Enter, as Escape, keeps things as they are.
    m_confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    };
    m_askNewName = [this](const QString& current) {
        bool accepted = false;
        const QString name
            = QInputDialog::getText(this, QStringLiteral("Rename"), QStringLiteral("New name:"), QLineEdit::Normal, current, &accepted);
        // Cancelling gives a null string, which runContextAction treats just like an empty name:
        // nothing is renamed.
        return accepted ? name : QString();
    };
    // exec returns only when the menu has closed, with null if nothing was picked.
    m_execMenu = [](QMenu& menu, const QPoint& globalPosition) { return menu.exec(globalPosition); };
}

// Takes the model's row, counted from 0. An invalid index has row -1 and gives null, so callers
// may pass currentIndex().row() or indexAt().row() unchecked. The pointer leads into the results
// list, which keeps ownership.
const TKvFindElement* TForm1::recordAt(int row) const
{
    const TResultList* results = m_model->results();
    if (results == nullptr || m_model->noElementsFound() || row < 0 || static_cast<std::size_t>(row) >= results->Count())
        return nullptr;
    return &(*results)[static_cast<std::size_t>(row)];
}

void TForm1::SpeedButton16Click()
{
    if (const TKvFindElement* record = recordAt(StringGrid1->currentIndex().row()))
        ShellOpenPath(record->ActionPath(), this, saOpenInNotepad);
}

void TForm1::SpeedButton20Click()
{
    if (const TKvFindElement* record = recordAt(StringGrid1->currentIndex().row()))
        ShellOpenPath(record->ActionPath(), this, saSelectInExplorer);
}

void TForm1::StringGrid1DblClick(const QModelIndex& index)
{
    const TKvFindElement* record = recordAt(index.row());
    if (record == nullptr)
        return;
    switch (index.column()) {
    case colName:
        ShellOpenPath(record->ActionPath(), this, saOpen);
        break;
    case colFolder:
        ShellOpenPath(record->ActionPath(), this, saSelectInExplorer);
        break;
    case colTarget:
        if (m_search.TargetMode && record->TargetExists() == "t")
            ShellOpenPath(std::string(record->Target()), this, saSelectInExplorer);
        break;
    default:
        break;
    }
}

void TForm1::StringGrid1ContextPopup(const QPoint& position)
{
    const QModelIndex index = StringGrid1->indexAt(position);
    const TKvFindElement* record = recordAt(index.row());
    if (record == nullptr)
        return;
    // A right click inside a selection of several rows keeps it: Copy path and Move to Trash act on all of them.
    std::vector<int> selectedRows;
    for (const QModelIndex& selected : StringGrid1->selectionModel()->selectedIndexes()) {
        if (std::find(selectedRows.begin(), selectedRows.end(), selected.row()) == selectedRows.end())
            selectedRows.push_back(selected.row());
    }
    if (std::find(selectedRows.begin(), selectedRows.end(), index.row()) == selectedRows.end() || selectedRows.size() < 2) {
        SelectGridCell(StringGrid1, index.row() + 1, colName);
        selectedRows = { index.row() };
    }
    StringGrid1->setFocus();
    if (!exists(record->ActionPath())) {
        showGoneRowMenu(position);
        return;
    }

    QMenu menu(this);
    menu.addAction(QString::fromUtf8(kOpen));
    // The applications registered for the entry's type, each one a way to open it.
    QMenu* openWith = menu.addMenu(QString::fromUtf8(kOpenWith));
    const std::vector<TOpenWithChoice> choices = OpenWithChoices(record->ActionPath());
    for (std::size_t i = 0; i < choices.size(); ++i)
        openWith->addAction(choices[i].name)->setData(static_cast<qulonglong>(i));
    openWith->setEnabled(!choices.empty());
    for (const char* text : { kShowInFolder, kOpenInEditor })
        menu.addAction(QString::fromUtf8(text));
    menu.addSeparator();
    for (const char* text : { kCopy, kCopyPath })
        menu.addAction(QString::fromUtf8(text));
    // Every result, not only this one, into a file; once the search has ended.
    menu.addAction(QString::fromUtf8(kExport))->setEnabled(!m_searching);
    const QAction* removeGone = addRemoveGoneRowsAction(menu);
    menu.addSeparator();
    for (const char* text : { kRename, kMoveToTrash, kDelete })
        menu.addAction(QString::fromUtf8(text));
    menu.addSeparator();
    menu.addAction(QString::fromUtf8(kProperties));
    // A text editor opens files only. A member of an archive is opened, shown and described through its archive,
    // but renaming or removing it would act on the whole archive: those stay off.
    const bool inArchive = !record->ArchivePath().empty();
    for (QAction* action : menu.actions()) {
        if (action->text() == QLatin1String(kOpenInEditor))
            action->setEnabled(!record->IsDir);
        if (inArchive
            && (action->text() == QLatin1String(kRename) || action->text() == QLatin1String(kMoveToTrash)
                || action->text() == QLatin1String(kDelete)))
            action->setEnabled(false);
    }

    const QAction* picked = m_execMenu(menu, StringGrid1->viewport()->mapToGlobal(position));
    if (picked == nullptr)
        return;
    if (picked->parent() == openWith) {
        OpenWith(choices.at(static_cast<std::size_t>(picked->data().toULongLong())));
        return;
    }
    if (picked == removeGone) {
        RemoveGoneRows();
        return;
    }
    const QString action = picked->text();
    if (action == QLatin1String(kExport)) {
        ExportResults();
        return;
    }
    if (action == QLatin1String(kCopy) || action == QLatin1String(kCopyPath)) {
        // Both act on every selected row, in the grid's order, by the paths' bytes.
        std::sort(selectedRows.begin(), selectedRows.end());
        std::vector<std::string> paths;
        for (const int row : selectedRows) {
            if (const TKvFindElement* selected = recordAt(row))
                paths.push_back(action == QLatin1String(kCopy) ? selected->ActionPath() : selected->FullPath());
        }
        // Copy as a file manager copies: the entries themselves, which a file manager pastes, their paths as text.
        QGuiApplication::clipboard()->setMimeData(action == QLatin1String(kCopy)
                ? NewFileListMimeData(paths, FileListUse::Clipboard)
                : NewPathListMimeData(paths));
        return;
    }
    if (selectedRows.size() > 1 && action == QLatin1String(kMoveToTrash)) {
        // From the bottom up, so that the rows still to do keep their places when one leaves.
        std::sort(selectedRows.rbegin(), selectedRows.rend());
        for (const int row : selectedRows)
            runContextAction(action, row);
        return;
    }
    runContextAction(action, index.row());
}

void TForm1::runContextAction(const QString& action, int row)
{
    const TKvFindElement* record = recordAt(row);
    if (record == nullptr)
        return;
    // A member of an archive is never renamed or removed: that would act on the whole archive.
    if (!record->ArchivePath().empty()
        && (action == QLatin1String(kRename) || action == QLatin1String(kMoveToTrash)
            || action == QLatin1String(kDelete)))
        return;
    const std::string path = record->ActionPath();
    const QString shown = shownPath(path);

    if (action == QLatin1String(kOpen)) {
        ShellOpenPath(path, this, saOpen);
    } else if (action == QLatin1String(kShowInFolder)) {
        ShellOpenPath(path, this, saSelectInExplorer);
    } else if (action == QLatin1String(kOpenInEditor)) {
        ShellOpenPath(path, this, saOpenInNotepad);
    } else if (action == QLatin1String(kRename)) {
        const std::string fileName(record->FileName());
        const QString newName = m_askNewName(shownPath(fileName));
        if (newName.isEmpty() || newName == shownPath(fileName))
            return;
        const std::string target = std::string(record->Folder()) + newName.toStdString();
        // A name with a "/" would move the entry elsewhere; an existing name would be overwritten.
        if (newName.contains(QLatin1Char('/')) || newName == QStringLiteral(".") || newName == QStringLiteral("..")) {
            m_showMessage(QStringLiteral("Cannot rename %1: \"%2\" is not a name.").arg(shown, newName));
            return;
        }
        if (exists(target)) {
            m_showMessage(QStringLiteral("Cannot rename %1: %2 exists.").arg(shown, shownPath(target)));
            return;
        }
        if (::rename(path.c_str(), target.c_str()) != 0) {
            m_showMessage(QStringLiteral("Cannot rename %1: %2.").arg(shown, errorText(errno)));
            return;
        }
        // The entry is still there under its new name: the row shows it.
        m_model->renameResultRow(row, newName.toStdString());
        return;
    } else if (action == QLatin1String(kMoveToTrash)) {
        if (!MoveToTrash(path)) {
            m_showMessage(QStringLiteral("Cannot move %1 to the trash.").arg(shown));
            return;
        }
    } else if (action == QLatin1String(kDelete)) {
        if (!m_confirm(QStringLiteral("Delete %1 for good?").arg(shown)))
            return;
        std::error_code error;
        // A link goes itself, never what it points to.
        std::filesystem::remove_all(std::filesystem::path(path), error);
        if (error) {
            m_showMessage(QStringLiteral("Cannot delete %1: %2.").arg(shown, QString::fromLocal8Bit(error.message())));
            return;
        }
    } else if (action == QLatin1String(kProperties)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            m_showMessage(QStringLiteral("Cannot read %1: %2.").arg(shown, errorText(errno)));
            return;
        }
        const auto modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        m_showMessage(QStringLiteral("%1\n\nSize: %2 bytes\nModified: %3\nMode: %4\nOwner: %5, group %6")
                          .arg(shown)
                          .arg(static_cast<qlonglong>(st.st_size))
                          .arg(modified.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")))
                          .arg(static_cast<unsigned>(st.st_mode & 07777), 4, 8, QLatin1Char('0'))
                          .arg(static_cast<unsigned>(st.st_uid))
                          .arg(static_cast<unsigned>(st.st_gid)));
        return;
    }
    // Whatever the command was, an entry that is gone leaves the list.
    if (!exists(path))
        removeVanishedRow(row);
}

void TForm1::removeVanishedRow(int row)
{
    m_liveRows->forgetRow(row);
    m_model->removeResultRow(row);
    if (m_searcher)
        StatusBar1->setPanelText(kProgressPanel, foundTextNow());
}

} // namespace kelvane
