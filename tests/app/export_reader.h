#pragma once

// Reads an exported file back with Python's own parsers (csv, html.parser), as a program that takes the file
// would read it: the rows of cells, each cell as the text the parser gives.

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"

namespace kelvane::cli_test {

// Prints one line per row, each cell as the hex of its UTF-8 (or "-" for an empty cell), so that no byte of a cell
// gets lost on the way back. For html it also says how many tables the document has.
inline const char* const kReaderScript = R"PY(
import csv, sys, io
from html.parser import HTMLParser
kind, path = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
rows = []
if kind in ('csv', 'excel', 'efu'):
    text = raw.decode('utf-8-sig' if kind == 'excel' else 'utf-8')
    rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))
elif kind == 'quoted-tsv':
    text = raw.decode('utf-8')
    rows = list(csv.reader(io.StringIO(text, newline=''), delimiter='\t', strict=True))
elif kind == 'tsv':
    text = raw.decode('utf-8')
    rows = [line.split('\t') for line in text.split('\n')[:-1]]
else:
    class Reader(HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.tables = 0
            self.cell = None
        def handle_starttag(self, tag, attrs):
            if tag == 'table':
                self.tables += 1
            elif tag == 'tr':
                rows.append([])
            elif tag in ('td', 'th'):
                self.cell = ''
        def handle_endtag(self, tag):
            if tag in ('td', 'th'):
                rows[-1].append(self.cell)
                self.cell = None
        def handle_data(self, data):
            if self.cell is not None:
                self.cell += data
    reader = Reader()
    reader.feed(raw.decode('utf-8'))
    reader.close()
    print('tables %d' % reader.tables)
for row in rows:
    print(' '.join(cell.encode('utf-8').hex() or '-' for cell in row))
)PY";

struct ReadBack {
    std::vector<std::vector<std::string>> rows;
    int tables = -1;
    bool ran = false;
};

inline std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

/// `bytes` written to a file and read back by Python as `kind` ("csv", "excel", "tsv", "html", "efu", or
/// "quoted-tsv": TAB-separated with quoted fields, as a spreadsheet saves it).
inline ReadBack readBack(const std::string& kind, const std::string& bytes)
{
    ReadBack result;
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvane-export-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return result;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    const std::string out = written ? runProgram({ "python3", "-c", kReaderScript, kind, pattern }) : std::string();
    ::unlink(pattern.c_str());
    for (const std::string& line : splitLines(out)) {
        if (line.starts_with("tables ")) {
            result.tables = std::stoi(line.substr(7));
            continue;
        }
        std::vector<std::string> row;
        std::size_t start = 0;
        for (;;) {
            const std::size_t blank = line.find(' ', start);
            const std::string cell = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
            row.push_back(cell == "-" ? std::string() : fromHex(cell));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
        result.rows.push_back(std::move(row));
    }
    result.ran = !out.empty();
    return result;
}

} // namespace kelvane::cli_test
