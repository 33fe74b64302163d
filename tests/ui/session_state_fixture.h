#pragma once

// What the tests of the state kept in "Kelvane.ini" share: the texts a close writes, the lists of a combo box and
// the fixture that runs the windows.

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "rewrite_watch.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane::session_state_test {

using testing::IniSection;
using testing::IniText;
using testing::qs;
using testing::WindowSession;

const char* const kSaveFailed = "Error. Error saving values to kelvane.cfg file. File access denied.";
const int kDesignWidths[] = { 31, 170, 35, 0, 233, 233, 38, 76, 50, 122, 122, 122, 250 };

inline QStringList items(const QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

inline void setItems(QComboBox* combo, const QStringList& list)
{
    combo->clear();
    combo->addItems(list);
}

/// The file a first run writes when it is closed at once: the options first, then the main window's own keys, its
/// session properties and the grid's values; no list section, since every history is empty.
inline std::string firstRunFile(const std::string& recentFolder, const QRect& normal)
{
    IniSection options { "FormOptions",
        { { "CB_AllowFNMode_Checked", "1" }, { "CB_FontArial_Checked", "0" }, { "CB_Grid_UseAColor_Checked", "0" },
            { "CB_Load_ComboBoxes_Checked", "1" }, { "CB_ShowColumn_Creation_Checked", "1" },
            { "CB_ShowColumn_LastAccess_Checked", "1" }, { "CB_ViewTarget_ExcludeExistDirs_Checked", "0" },
            { "CB_TryToReadAsUTF8_Checked", "0" }, { "CB_UseListingIndex_Checked", "1" },
            { "Edit_UntrustedMounts_Text", "" } } };
    IniSection form { "Form",
        {
            // The window's own keys, written in one rewrite as they would be one by one. An empty mask text is
            // written as one blank, which the next write reads back trimmed: the key stays, empty.
            { "MyBut1_SearchText", "" },
            { "MyBut2_SearchText", "" },
            { "ComboBox1_Text", recentFolder },
            { "ComboBox2_Text", "" },
            { "WindowStateMaximized", "0" },
            // The place and size of the window when it is not maximized.
            { "WindowLeft", std::to_string(normal.x()) },
            { "WindowTop", std::to_string(normal.y()) },
            { "WindowWidth", std::to_string(normal.width()) },
            { "WindowHeight", std::to_string(normal.height()) },
            // The session properties in list order; the three histories have no key here.
            { "CB_FileCont_CaseSens_Checked", "0" },
            { "CB_FileCont_Search_Checked", "0" },
            { "CB_Files_Checked", "1" },
            { "CB_Folders_Checked", "1" },
            { "CB_PrFiles_Checked", "0" },
            { "CB_Subfolders_Checked", "1" },
            { "CB_Target_Checked", "0" },
            { "CB_Windows_Checked", "0" },
            { "SB_MyBut1_Caption", "MyBut1" },
            { "SB_MyBut1_Visible", "1" },
            { "SB_MyBut2_Caption", "MyBut2" },
            { "SB_MyBut2_Visible", "0" },
            { "ComboBox3_Text", "" },
            { "CB_WholeWords_Checked", "0" },
            { "CB_TextMode_Text", "Text" },
            { "CB_Documents_Checked", "0" },
            // The stored values in the order they were added.
            { "Grid.Font.Size", "0" },
        } };
    for (int column = 0; column < 13; ++column)
        form.keys.emplace_back("Grid.C" + std::to_string(column) + ".Width", std::to_string(kDesignWidths[column]));
    return IniText({ options, form });
}

class SessionStateTest : public ::testing::Test {
protected:
    WindowSession m_session;
};

} // namespace kelvane::session_state_test
