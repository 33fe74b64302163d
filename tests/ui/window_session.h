#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/application.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/main_window.h"
#include "ui/options_window.h"
#include "working_folder.h"

namespace kelvane::testing {

/// UTF-8 bytes as a control's text.
inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

/// Runs of the application's windows as a user would have them, one after the other: a private home folder (its
/// Recent, Desktop, Start menu and cache folders are empty folders of a temporary tree) and an empty working folder
/// that holds the settings file. `start` makes the windows in their start-up order and shows the main window;
/// `close` closes it as the close box does and lets the windows go, as the end of the process would.
class WindowSession {
public:
    WindowSession()
    {
        EnsureApplication();
        m_environment.set("HOME", m_home.root());
        m_environment.set("XDG_CONFIG_HOME", m_home.path(".config"));
        m_environment.set("XDG_DATA_HOME", m_home.path(".local/share"));
        m_environment.set("XDG_CACHE_HOME", m_home.path(".cache"));
        m_workingFolder = std::make_unique<ScopedWorkingFolder>(m_work.root());
    }
    ~WindowSession()
    {
        m_windows = TApplicationWindows();
        m_workingFolder.reset();
    }
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    TForm1& start()
    {
        m_windows = CreateApplicationWindows();
        TForm1& main = *m_windows.Main;
        main.m_showMessage = [this](const QString& text) { messages << text; };
        main.m_openUrl = [this](const QUrl& address) { opened << address; };
        // The tests count the search's event points: only the fixed ones, whatever the machine's speed, each of them
        // a turn, with every progress text shown as it comes.
        main.m_eventIntervalMs = -1;
        main.m_eventMinGapMs = 0;
        main.m_progressIntervalMs = 0;
        main.show();
        return main;
    }

    /// Closes the main window; returns whether the close was allowed. The windows are gone afterwards.
    bool close()
    {
        const bool closed = m_windows.Main->close();
        m_windows = TApplicationWindows();
        return closed;
    }

    TForm1& restart()
    {
        close();
        return start();
    }

    TForm1& window() { return *m_windows.Main; }
    /// Types `base` and `masks` into the main window's request boxes and presses Search.
    void search(const std::string& base, const QString& masks)
    {
        window().ComboBox1->setEditText(qs(base));
        window().ComboBox2->setEditText(masks);
        window().BitBtn1->click();
    }
    TForm6& options() { return *m_windows.Options; }
    TForm5& filter() { return *m_windows.Filter; }
    TForm2& about() { return *m_windows.About; }
    bool running() const { return m_windows.Main != nullptr; }

    TempTree& home() { return m_home; }
    TempTree& work() { return m_work; }
    std::string recentFolder() const { return m_home.path(".local/share/RecentDocuments"); }
    /// Makes `folder` the user's desktop folder, as xdg-user-dirs records it.
    void setDesktopFolder(const std::string& folder)
    {
        std::ofstream out(m_home.path(".config/user-dirs.dirs"), std::ios::binary | std::ios::trunc);
        out << "XDG_DESKTOP_DIR=\"" << folder << "\"\n";
    }

    std::string settingsPath() const { return m_work.path("Kelvane.ini"); }
    std::string settingsBytes() const
    {
        std::ifstream in(settingsPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void putSettings(const std::string& bytes) const
    {
        std::ofstream out(settingsPath(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    QStringList messages;
    QList<QUrl> opened;

private:
    TempTree m_home { FolderItem(".config"), FolderItem("Desktop"), FolderItem(".local/share/RecentDocuments"),
        FolderItem(".local/share/applications"), FolderItem(".cache") };
    TempTree m_work;
    ScopedEnvironment m_environment;
    std::unique_ptr<ScopedWorkingFolder> m_workingFolder;
    TApplicationWindows m_windows;
};

/// The whole names (name and extension) of the main window's result rows, in grid order.
inline QStringList ResultNames(TForm1& main)
{
    QStringList names;
    const auto* model = main.Model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row, colName)).toString().mid(6)
                + model->data(model->index(row, colExt)).toString();
    return names;
}

/// The whole names (name and extension) of the main window's result rows, sorted.
inline QStringList SortedResultNames(TForm1& main)
{
    QStringList names = ResultNames(main);
    names.sort();
    return names;
}

/// The Options window of a main window made by CreateApplicationWindows (it is the main window's child).
inline TForm6& OptionsOf(TForm1& main)
{
    return *main.findChild<TForm6*>();
}

/// One section of a settings file as a test expects it: its name and its key lines in order.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

/// The bytes of a settings file holding `sections`: header and "key=value" lines ending in CR LF, an empty line
/// between sections, none after the last.
inline std::string IniText(const std::vector<IniSection>& sections)
{
    std::string text;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += "[" + sections[i].name + "]\r\n";
        for (const auto& [key, value] : sections[i].keys)
            text += key + "=" + value + "\r\n";
    }
    return text;
}

} // namespace kelvane::testing
