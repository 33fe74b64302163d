#pragma once

#include <string>
#include <vector>

#include <QString>

class QUrl;
class QWidget;

namespace kelvane {

/// What ShellOpenPath does with a path. The values are fixed; any other value does nothing.
enum TShellAction : int {
    saOpen = 0,
    saSelectInExplorer = 1,
    saOpenInNotepad = 2,
};

/// How ShellOpenPath reaches the desktop. The default one really opens URLs, asks the file manager and starts
/// programs; tests put their own in its place to see what would have happened.
class ShellLauncher {
public:
    virtual ~ShellLauncher() = default;
    /// Opens `url` with the desktop's default application for it (QDesktopServices::openUrl).
    virtual bool openUrl(const QUrl& url);
    /// Asks the session bus's file manager to show `uri` selected (CallFileManagerShowItems); false when none
    /// answers.
    virtual bool showItems(const QString& uri);
    /// Starts `program` (a full path) detached with `arguments`, byte for byte (StartDetached).
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments);
};

/// Makes `launcher` the one ShellOpenPath uses (nullptr: the default one) and returns the one used before
/// (nullptr for the default). The caller keeps ownership and must put the old one back before `launcher` goes.
ShellLauncher* SetShellLauncher(ShellLauncher* launcher);

/// Hands `path` to the desktop according to `action`:
/// - saOpen: the desktop's default application for the file or folder, given its byte-exact file:// URL;
/// - saSelectInExplorer: the file manager shows it selected in its folder (D-Bus FileManager1.ShowItems); when
///   no file manager answers, the folder that holds it is opened with the default application instead;
/// - saOpenInNotepad: a regular file only (a folder does nothing) is opened in the text editor of
///   FindTextEditorCommand, `path` being one argument of its argument vector, unchanged.
/// A path that is neither an existing file nor an existing folder does nothing. While it runs the application's
/// cursor is the busy cursor; it is restored in every case. Nothing is reported: failures are swallowed.
/// `owner` is the window the action comes from; no Linux service needs it.
void ShellOpenPath(const std::string& path, QWidget* owner, TShellAction action);

/// An application that can open one file, as "Open with" offers it.
struct TOpenWithChoice {
    QString name;
    std::string program;
    std::vector<std::string> arguments;
};

/// The applications registered for the type of the existing file or folder `path` (ApplicationsForMimeType),
/// ready to open it; empty for a path that does not exist or a type nothing is registered for.
std::vector<TOpenWithChoice> OpenWithChoices(const std::string& path);

/// Starts the choice's program detached with its argument vector; nothing is reported.
void OpenWith(const TOpenWithChoice& choice);

} // namespace kelvane
