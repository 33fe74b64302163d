#pragma once

#include <string>
#include <string_view>

namespace kelvane {

struct TSearchLocations;

/// How a folder text is compared with another: the text with a trailing "/" when it is not empty and lacks one.
/// Two texts name the same folder when their keys are equal byte for byte (letter case counts).
std::string FolderKey(std::string_view text);

/// True when `text` names the folder `folder` by key; a folder this system lacks (empty) matches nothing.
bool IsSameFolder(std::string_view text, std::string_view folder);

/// 'Filter name' mode applies to a search from `base` (as typed): it is the Recent or the Office recent folder
/// and the mode is allowed. The window's controls and the search start both decide it here.
bool FilterNameModeFor(std::string_view base, const TSearchLocations& places, bool allowed);

/// `path` made absolute against `workingFolder` (used when `path` is relative, an empty path included) and cleaned
/// of empty, "." and ".." parts, lexically: links are not resolved. ".." above the root stays at the root. The
/// result starts with "/" and ends in one only when it is the root.
std::string AbsoluteCleanPath(std::string_view path, std::string_view workingFolder);

/// True when `candidate` lies directly inside `base`: both made absolute and clean, the candidate's text up to and
/// including its last "/" equals the base with a trailing "/", and the candidate is longer than that (the base
/// itself does not count). Letter case counts, as file names do here. An empty candidate lies nowhere.
bool LiesDirectlyInside(std::string_view candidate, std::string_view base, std::string_view workingFolder);

} // namespace kelvane
