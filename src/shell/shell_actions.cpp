#include "shell/shell_actions.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeType>
#include <QString>
#include <QUrl>

#include "base/path_text.h"
#include "shell/detached_process.h"
#include "shell/file_icons.h"
#include "shell/file_manager.h"
#include "shell/file_url.h"
#include "shell/text_editor.h"

namespace kelvane {

namespace {

ShellLauncher* g_launcher = nullptr;

ShellLauncher& currentLauncher()
{
    static ShellLauncher defaultLauncher;
    return g_launcher ? *g_launcher : defaultLauncher;
}

/// The busy cursor for the life of the object, when there is a GUI application to show it.
class BusyCursor {
public:
    BusyCursor()
        : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_shown;
};

void run(ShellLauncher& launcher, const std::string& path, bool regularFile, TShellAction action)
{
    switch (action) {
    case saOpen:
        launcher.openUrl(LocalFileUrl(path));
        break;
    case saSelectInExplorer: {
        // Without its trailing "/" a folder is selected in its parent instead of opened.
        const QString uri = QString::fromLatin1(LocalFileUrl(WithoutTrailingSlash(path)).toEncoded());
        if (!launcher.showItems(uri))
            launcher.openUrl(LocalFileUrl(ParentFolder(path)));
        break;
    }
    case saOpenInNotepad:
        // Devices, FIFOs and sockets are never handed to an editor: opening one could block it for good.
        if (!regularFile)
            break;
        if (const std::optional<TextEditorCommand> command = FindTextEditorCommand(path))
            launcher.startDetached(command->program, command->arguments);
        break;
    default:
        break;
    }
}

} // namespace

bool ShellLauncher::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool ShellLauncher::showItems(const QString& uri)
{
    return CallFileManagerShowItems(QDBusConnection::sessionBus(), QStringList { uri }, kFileManagerTimeoutMs);
}

bool ShellLauncher::startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    return StartDetached(program, arguments);
}

std::vector<TOpenWithChoice> OpenWithChoices(const std::string& path)
{
    std::vector<TOpenWithChoice> choices;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return choices;
    const QMimeType type = MimeTypeByContent(path, true);
    for (TextEditorCommand& app : ApplicationsForMimeType(type.name().toStdString(), path))
        choices.push_back({ QString::fromStdString(app.name), std::move(app.program), std::move(app.arguments) });
    return choices;
}

void OpenWith(const TOpenWithChoice& choice)
{
    try {
        currentLauncher().startDetached(choice.program, choice.arguments);
    } catch (...) {
        // Nothing is reported, as for the other shell actions.
    }
}

ShellLauncher* SetShellLauncher(ShellLauncher* launcher)
{
    ShellLauncher* previous = g_launcher;
    g_launcher = launcher;
    return previous;
}

void ShellOpenPath(const std::string& path, [[maybe_unused]] QWidget* owner, TShellAction action)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return;

    BusyCursor busy;
    try {
        run(currentLauncher(), path, S_ISREG(st.st_mode), action);
    } catch (...) {
        // A shell action reports nothing; whatever failed, the window goes on as before.
    }
}

} // namespace kelvane
