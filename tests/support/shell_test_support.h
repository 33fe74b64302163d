#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <QCursor>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include "scoped_environment.h"
#include "shell/shell_actions.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::testing {

/// Records what ShellOpenPath asks of the desktop instead of doing it, and whether the busy cursor showed then.
class RecordingLauncher : public ShellLauncher {
public:
    bool openUrl(const QUrl& url) override
    {
        noteCursor();
        opened.push_back(url);
        if (throwOnOpen)
            throw std::runtime_error("no desktop");
        return true;
    }
    bool showItems(const QString& uri) override
    {
        noteCursor();
        shown.push_back(uri);
        return fileManagerAnswers;
    }
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override
    {
        noteCursor();
        started.emplace_back(program, arguments);
        return true;
    }

    std::size_t calls() const { return opened.size() + shown.size() + started.size(); }

    bool fileManagerAnswers = true;
    bool throwOnOpen = false;
    std::vector<QUrl> opened;
    std::vector<QString> shown;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    /// For every call, in order: was the override cursor the busy cursor?
    std::vector<bool> busyDuringCall;

private:
    void noteCursor()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyDuringCall.push_back(cursor && cursor->shape() == Qt::WaitCursor);
    }
};

/// Puts a launcher in place for the life of the object.
class ScopedLauncher {
public:
    explicit ScopedLauncher(ShellLauncher* launcher)
        : m_previous(SetShellLauncher(launcher))
    {
    }
    ~ScopedLauncher() { SetShellLauncher(m_previous); }
    ScopedLauncher(const ScopedLauncher&) = delete;
    ScopedLauncher& operator=(const ScopedLauncher&) = delete;

private:
    ShellLauncher* m_previous;
};

inline std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The contents of `path` once it exists. Programs started detached write it on their own time, so this polls,
/// for five seconds at most; nothing when the file never came.
inline std::optional<std::string> WaitForFile(const std::string& path)
{
    for (int attempt = 0; attempt < 250; ++attempt) {
        struct stat st { };
        if (::stat(path.c_str(), &st) == 0)
            return ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

/// The NUL-terminated fields of `text`.
inline std::vector<std::string> SplitNul(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start) + "<unterminated>");
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

/// A program that writes each of its arguments followed by a NUL byte to `recordPath`, all at once (written
/// beside it, then renamed), so that a reader never sees half a record and line breaks inside arguments show.
inline std::string RecorderScript(const std::string& recordPath)
{
    return "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
        + recordPath + ".part' && /bin/mv '" + recordPath + ".part' '" + recordPath + "'\n";
}

/// A temporary desktop: XDG folders, HOME and PATH all inside one temporary tree, so that nothing of the machine's
/// own associations or editors takes part. The folders are made empty; tests fill them.
class TemporaryDesktop {
public:
    TemporaryDesktop()
    {
        for (const char* folder : { "home/", "config/", "etc/", "data/applications/", "share/applications/", "bin/" })
            tree.add(FolderItem(folder));
        environment.set("HOME", tree.path("home"));
        environment.set("XDG_CONFIG_HOME", tree.path("config"));
        environment.set("XDG_CONFIG_DIRS", tree.path("etc"));
        environment.set("XDG_DATA_HOME", tree.path("data"));
        environment.set("XDG_DATA_DIRS", tree.path("share"));
        environment.set("XDG_CURRENT_DESKTOP", "");
        environment.set("PATH", tree.path("bin"));
    }

    /// Adds an executable recorder at bin/`name` writing to `recordName` in the tree; returns its full path.
    std::string addRecorder(const std::string& name, const std::string& recordName = "args")
    {
        tree.add(WithMode(ContentItem("bin/" + name, RecorderScript(tree.path(recordName))), 0755));
        return tree.path("bin/" + name);
    }

    /// Adds an application entry data/applications/`id` with this Exec line (written as is into the file).
    void addApplication(const std::string& id, const std::string& exec, const std::string& extra = std::string())
    {
        tree.add(ContentItem("data/applications/" + id,
            "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra));
    }

    /// Makes `id` the default for text/plain in the user's mimeapps.list.
    void setTextDefault(const std::string& id)
    {
        tree.add(ContentItem("config/mimeapps.list", "[Default Applications]\ntext/plain=" + id + ";\n"));
    }

    TempTree tree;
    ScopedEnvironment environment;
};

} // namespace kelvane::testing
