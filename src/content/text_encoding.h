#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// Encoding names are the lower-case names "utf8", "utf8bom", "ucs2le", "ucs2be", "iso88591", "iso88592",
// "cp1250" to "cp1258", "cp437", "cp850", "cp852", "cp866", "cp874", "cp932", "cp936", "cp949", "cp950" and
// "koi8"; detection can also answer "ISO-8859-1" spelled that way. Names compare as exact strings.

/// `name` in lower case (ASCII letters) with every "-" removed: "ISO-8859-1" gives "iso88591".
std::string NormalizeEncodingName(std::string_view name);

/// The encoding of a block of a file, `systemEncoding` being the system's ("utf8" or "cp" + code page number).
/// The first rule that applies: an empty block gives ""; a UTF-8 byte-order mark "utf8bom"; FF FE "ucs2le";
/// FE FF "ucs2be"; a block that starts with "{%encoding " (letters in any case) the name that follows (after
/// blanks and tabs, up to a blank, tab, "}" or the end; normalized); a block that is valid UTF-8 "utf8"; else the
/// system encoding, or "ISO-8859-1" when the system encoding is "utf8".
/// A block that ends inside a multi-byte character is not valid UTF-8, unless `blockContinues` says that the file
/// goes on after it: the rest of that character is then in the file, and the block is judged without it.
std::string DetectTextEncoding(std::string_view block, std::string_view systemEncoding, bool blockContinues = false);

/// The name DetectTextEncoding gives every block that begins with `start`, whatever follows it, when `start` alone
/// tells it: a byte-order mark, or bytes that are not valid UTF-8 before a character cut off at the end of `start`
/// (the system encoding, or "ISO-8859-1"). "" when the rest of the block could change it: `start` is valid UTF-8
/// so far, or begins with "{%encoding " (whose name may go on past it).
std::string EncodingToldByStart(std::string_view start, std::string_view systemEncoding);

/// `block` converted to UTF-8 from the encoding `name` (normalized first), written to `out`. "utf8" keeps the
/// block; "utf8bom" drops its first three bytes; "ucs2le" and "ucs2be" decode UTF-16 code units of that byte order
/// (a final odd byte is dropped, a lone surrogate becomes U+FFFD); the code pages map through their tables (a byte
/// sequence that stands for no character becomes U+FFFD). Any other name keeps the block.
void ConvertToUtf8(std::string_view block, std::string_view name, std::string& out);

/// The same, returning the converted text.
std::string ConvertToUtf8(std::string_view block, std::string_view name);

/// Appends the UTF-8 form of UTF-16 code units in `bytes` (a final odd byte is dropped).
void AppendUtf16AsUtf8(std::string_view bytes, bool bigEndian, std::string& out);

/// True when the UTF-8 `text` does not come back unchanged from a trip through the code page of
/// `systemEncoding`: the text has characters that code page lacks. Never for an ASCII text or a "utf8" system;
/// always for other texts when the code page is unknown.
bool NeedsWideApiFor(std::string_view text, std::string_view systemEncoding);

} // namespace kelvane
