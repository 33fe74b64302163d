#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// Moves the file or folder `path` (a link itself, never what it points to) to the user's trash; true when it is
/// there. A name that QFile carries unchanged (its bytes survive QFile::decodeName and QFile::encodeName) goes
/// through QFile::moveToTrash once the home trash exists (made here when missing); any other name, one that is
/// not valid UTF-8, and every name when the home trash cannot be made, through MoveToTrashByBytes, which never
/// turns it into text.
bool MoveToTrash(const std::string& path);

/// Moves `path` to the trash working on its bytes alone, as the desktop's trash expects it:
/// - an entry on the same device as the home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash, made
///   when missing) goes there, its original place recorded as an absolute path;
/// - any other goes to the trash of the top folder of its file system (TopDirectoryTrash), its original place
///   recorded relative to that top folder.
/// The record, info/NAME.trashinfo, is made first and exclusively, NAME being the entry's name or, when that is
/// taken in info/ or files/, the name followed by "." and the first free number from 2; it holds the original
/// place percent-encoded (TrashInfoPath) and the local time of the deletion. The entry is then renamed to
/// files/NAME, never replacing anything there. On failure the record is removed again, the entry stays where it
/// was, and the result is false.
bool MoveToTrashByBytes(const std::string& path);

/// The trash folder for entries of the file system whose top folder (mount point) is `topDirectory`, made when
/// missing: `topDirectory`/.Trash/UID when .Trash is a real folder (not a link) with the sticky bit, else
/// `topDirectory`/.Trash-UID (made with mode 0700), UID being the user's id. A trash folder that is a link, is not
/// a folder or belongs to another user is not used. nullopt when there is none to use.
std::optional<std::string> TopDirectoryTrash(const std::string& topDirectory);

/// `path` as a trash record's Path value holds it: every byte but ASCII letters, digits, "-", ".", "_", "~" and
/// "/" as "%" and two upper-case hex digits.
std::string TrashInfoPath(std::string_view path);

} // namespace kelvane
