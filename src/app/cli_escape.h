#pragma once

#include <string>
#include <string_view>

namespace kelvane::cli {

// A file name may hold any byte but "/" and NUL. Written as it is, a name holding a TAB or a line break forges
// fields and rows, and one holding an escape sequence drives the terminal. These encodings keep every result on
// one line and every byte recoverable.

/// Appends `text` with backslash, TAB, LF and CR written as `\\`, `\t`, `\n`, `\r`, and the other control
/// characters (bytes 0x01-0x1F and 0x7F, and U+0080-U+009F in UTF-8) as `\xhh` per byte. Every other byte,
/// valid UTF-8 or not, is copied as it is.
void AppendEscapedField(std::string& out, std::string_view text);

/// The same for the text preview, which shows TAB, LF, CR, the page break FF and VT as blanks (it is text to read,
/// not a name to rebuild).
void AppendEscapedPreview(std::string& out, std::string_view text);

/// Escapes in place what was appended to `out` from `start` on, as AppendEscapedField does (as
/// AppendEscapedPreview with `preview`). Cheap when nothing needs escaping, as in most names.
void EscapeAppended(std::string& out, std::size_t start, bool preview);

/// As AppendEscapedField (AppendEscapedPreview with `preview`), and besides every byte that is not part of valid
/// UTF-8 as `\xhh`: the result is valid UTF-8 whatever `text` holds, and shows where its bytes were not.
void AppendVisibleField(std::string& out, std::string_view text, bool preview);

/// Appends `text`, which must be valid UTF-8, as a JSON string with its quotes. The control characters (those
/// of AppendEscapedField) are written as JSON escapes, so that a line of JSON never holds one.
void AppendJsonString(std::string& out, std::string_view text);

/// Appends the standard base64 encoding (RFC 4648, with padding) of `bytes`.
void AppendBase64(std::string& out, std::string_view bytes);

} // namespace kelvane::cli
