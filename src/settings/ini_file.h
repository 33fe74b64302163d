#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ini_content.h"

namespace kelvane {

/// The settings file. Every operation reads the file anew (Read and the single reads may take the content of the
/// last read again, when the file shows no change since); every change rewrites it whole through a temporary file
/// in the same folder that is renamed over the old one. A file that exists but is not writable makes every write
/// fail (the rename does not get around it). A missing file reads as empty; nothing is created by a read. When the
/// path is a symbolic link that the user (or root) owns, the file it leads to is the one read and rewritten, and the
/// link stays; a link owned by anyone else is not followed: the file reads as empty and every write fails. A file
/// that exists but cannot be read (or is no regular file) reads as empty and makes every write fail. Each rewrite
/// first removes the temporary files that rewrites of processes no longer running left next to the file.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& Path() const { return m_path; }

    /// The content as the file holds it now (empty when the file is missing or cannot be read).
    TIniContent Load() const;
    /// The content as the file holds it now, empty when the file is missing; nothing when the file exists but
    /// cannot be read (then it must not be rewritten, or its content would be lost).
    std::optional<TIniContent> TryLoad() const;
    /// The content as the file holds it now, to look into (empty when the file is missing or cannot be read). The
    /// content parsed by the last read in this thread is handed out again, without reading the file, while the
    /// file has the identity, size and change times it had then, and those were more than a second old; a write
    /// through this class lets it go.
    std::shared_ptr<const TIniContent> Read() const;
    /// Replaces the file with `content`. Returns false, leaving the old file untouched, when it cannot be written
    /// or exists but cannot be read (or is no regular file).
    bool Store(const TIniContent& content) const;

    /// Reads the file once, lets `change` edit its content and writes the result in one rewrite (one temporary
    /// file, one flush, one rename). Returns false, leaving the file untouched, when it cannot be read or written;
    /// `change` does not run when it cannot be read.
    bool Update(const std::function<void(TIniContent&)>& change) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    /// The value as a decimal integer; the default when missing or not an integer (or out of range).
    long long ReadInteger(std::string_view section, std::string_view key, long long defaultValue) const;
    /// ReadInteger with default 1 or 0; true when not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    /// Each write returns false when the file could not be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    bool WriteInteger(std::string_view section, std::string_view key, long long value) const;
    bool WriteBool(std::string_view section, std::string_view key, bool value) const;
    bool EraseSection(std::string_view section) const;
    /// Writes the values in this order in one rewrite. The file then holds exactly what the same WriteString calls
    /// made one by one would leave; on failure it holds none of them.
    bool WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) const;

private:
    std::string m_path;
};

/// Texts with blanks and control characters (bytes up to 32) removed at both ends.
std::string TrimIni(std::string_view text);
/// TrimIni without a copy: the part of `text` it would keep.
std::string_view TrimIniView(std::string_view text);

/// The decimal integer `text` stands for (an optional "+" or "-", then digits only; no blanks), or nothing when it
/// is not one or does not fit in 64 bits.
std::optional<long long> ParseIniInteger(std::string_view text);

} // namespace kelvane
