// The base folder box and everything that depends on it: the missing-folder marker, the 'View target' switch, the
// exclusion switches, 'Filter name' mode, the quick-location and drive buttons, the folder dialog and the two
// clear buttons.

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "engine/folder_access.h"
#include "engine/folder_keys.h"
#include "engine/search_locations.h"
#include "places/special_folders.h"
#include "shell/drive_buttons.h"
#include "ui/form_font.h"
#include "ui/history_combo_box.h"
#include "ui/main_window.h"
#include "ui/search_texts.h"

namespace kelvane {

namespace {

// The drive buttons' designed size; a caption that does not fit widens its button.
constexpr int kDriveButtonWidth = 40;

bool existsAsFileOrFolder(const std::string& path)
{
    struct stat status {};
    return !path.empty() && StatusOfPath(path, status);
}

std::string workingFolder()
{
    std::string folder(4096, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

} // namespace

TSearchLocations TForm1::specialLocations() const
{
    return SystemSearchLocations(FOfficeRecentDir, m_specialFolder);
}

void TForm1::connectRequestControls()
{
    connect(ComboBox1, &QComboBox::editTextChanged, this, [this] { UpdateBaseFolderState(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(SpeedButton17, &QToolButton::clicked, this, [this] { SpeedButton17Click(); });
    connect(SpeedButton23, &QToolButton::clicked, this, [this] { SpeedButton23Click(); });
    for (const auto& [button, csidl] : QuickLocationButtons()) {
        if (csidl < 0)
            connect(button, &QToolButton::clicked, this, [this] { SetBaseFolder(FOfficeRecentDir); });
        else
            connect(button, &QToolButton::clicked, this, [this, csidl = csidl] {
                SetBaseFolder(m_specialFolder(csidl));
            });
    }

    m_chooseFolder = [this](const QString& initial) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), initial);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
}

std::vector<std::pair<QToolButton*, int>> TForm1::QuickLocationButtons() const
{
    // The Office recent folder is found at creation, not asked of the system: -1 stands for it.
    return { { SpeedButton19, CSIDL_RECENT }, { SpeedButton1, CSIDL_DESKTOP }, { SpeedButton2, CSIDL_PERSONAL },
        { SpeedButton21, CSIDL_STARTMENU }, { SpeedButton18, CSIDL_FAVORITES }, { SpeedButton3, CSIDL_INTERNET_CACHE },
        { SpeedButton25, -1 } };
}

void TForm1::createDriveButtons()
{
    m_driveButtons = CreateDriveButtons(
        this, Label10->x() + Label10->width() + 2, SpeedButton3->y(),
        [this](const std::string& mountFolder) { OnClickB(mountFolder); }, kDriveButtonWidth,
        SpeedButton3->height());
    for (QToolButton* button : m_driveButtons) {
        // Like every speed button: framed, reachable with Tab, hidden while a search runs.
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        m_speedButtons.push_back(button);
    }
}

void TForm1::UpdateBaseFolderState()
{
    const std::string base = ToUtf8(RequestText(ComboBox1));

    Label3->setVisible(!existsAsFileOrFolder(base));

    // 'View target' makes sense only in the folders that hold shortcuts. A folder this system lacks has an empty
    // key, which only an empty base shares.
    const std::string key = FolderKey(base);
    const TSearchLocations places = specialLocations();
    bool shortcutFolder = false;
    for (const std::string& folder :
        { places.Recent, places.StartMenu, places.Desktop, m_specialFolder(CSIDL_FAVORITES), places.OfficeRecent }) {
        if (FolderKey(folder) == key) {
            shortcutFolder = true;
            break;
        }
    }
    CB_Target->setVisible(shortcutFolder);

    // The system folders that lie directly inside the base can be left out of its search. A hidden box keeps its
    // caption and its check.
    const std::string here = workingFolder();
    auto offerExclusion = [&](QCheckBox* box, const std::string& folder) {
        if (!LiesDirectlyInside(folder, base, here)) {
            box->hide();
            return;
        }
        box->setText(FromUtf8(folder));
        FitWidthToText(box);
        box->show();
    };
    offerExclusion(CB_Windows, m_specialFolder(CSIDL_WINDOWS));
    offerExclusion(CB_PrFiles, m_specialFolder(CSIDL_PROGRAM_FILES));
    if (!CB_Windows->isHidden() || !CB_PrFiles->isHidden()) {
        Label11->show();
        CB_Windows->move(Label11->x() + Label11->width() + 10, CB_Windows->y());
        CB_PrFiles->move(CB_Windows->x() + CB_Windows->width() + 2, CB_PrFiles->y());
    } else {
        Label11->hide();
    }

    // 'Filter name' mode: the fixed shortcut masks stand left of the mask box, which then filters their names;
    // its right edge stays in line with the base folder box.
    if (FilterNameModeFor(base, places, m_allowFilterNameMode)) {
        Edit1->show();
        Label9->show();
        const int left = Label9->x() + Label9->width() + 5;
        ComboBox2->setGeometry(left, ComboBox2->y(), ComboBox1->x() + ComboBox1->width() - left, ComboBox2->height());
    } else {
        Edit1->hide();
        Label9->hide();
        ComboBox2->setGeometry(ComboBox1->x(), ComboBox2->y(), ComboBox1->width(), ComboBox2->height());
    }
    // The mask box and the exclusion row decide how small the window may be.
    layoutControls();
}

void TForm1::SetBaseFolder(const std::string& folder)
{
    SetRequestText(ComboBox1, FromUtf8(folder));
    UpdateBaseFolderState();
}

void TForm1::OnClickB(const std::string& mountFolder)
{
    SetBaseFolder(mountFolder);
}

void TForm1::Button1Click()
{
    if (const std::optional<QString> chosen = m_chooseFolder(RequestText(ComboBox1)))
        ComboBox1->setEditText(*chosen);
    // A cancelled dialog still re-derives the controls.
    UpdateBaseFolderState();
}

void TForm1::SpeedButton17Click()
{
    ComboBox2->setEditText(QString());
}

void TForm1::SpeedButton23Click()
{
    ComboBox3->setEditText(QString());
}

} // namespace kelvane
