#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result_export.h"
#include "engine/search_request.h"

namespace kelvane::cli {

/// What standard output carries.
enum class OutputMode {
    /// The title row and one TAB-separated row per result, fields escaped.
    Rows,
    /// The full path of each result, escaped, one per line.
    Paths,
    /// The full path of each result as raw bytes, each ended by NUL.
    Print0,
    /// One JSON object per result and line.
    Json,
    /// A file format of the results (`Options::format`): csv, excel, tsv, html or efu.
    Export,
};

/// Everything the options ask for.
struct Options {
    TSearchRequest request;
    /// Title clicks after the search, in order.
    std::vector<int> sortClicks;
    /// The --exclude folders as given (see WalkedExclusion).
    std::vector<std::string> excluded;
    /// Results to list before the walk stops; 0 for no limit.
    std::size_t maxResults = 0;
    OutputMode mode = OutputMode::Rows;
    /// The export format of --format (mode Export).
    std::optional<ExportFormat> format;
    /// --output: the file the output replaces once it is whole; empty for standard output.
    std::string outputFile;
    bool header = true;
    /// No count and time on standard error.
    bool quiet = false;
    /// Every folder that could not be listed is reported, and the run then ends with status 1.
    bool showErrors = false;
    /// A text to find was given (--text or --text-file), blank or not.
    bool textGiven = false;
    /// The option that gave it, as the messages name it ("--text", "--query", "--regex", "--text-file").
    std::string textOption;
    /// Threads reading files for text ahead of the walk; negative: as many as the machine has processors.
    int workers = -1;
    /// The listing index is read and kept (--no-index: the tree is walked and nothing is kept).
    bool useIndex = true;
    /// The folders of every --untrusted-mounts, in order (SplitUntrustedMounts of each list).
    std::vector<std::string> untrustedMounts;
};

enum class Action {
    Search,
    Help,
    Version,
    /// --index-status: the trees the listing index holds.
    IndexStatus,
    /// --forget-index: the listing index deleted.
    ForgetIndex,
    /// The arguments are refused (exit status 2): `error` says why.
    Refuse,
};

struct ParsedArguments {
    Action action = Action::Search;
    Options options;
    std::string error;
    /// Options that have no effect as given; the search still runs.
    std::vector<std::string> warnings;
};

/// One option of the command line.
struct OptionSpec {
    /// The long name, without "--".
    std::string_view name;
    /// The one-letter form, or 0.
    char shortName = 0;
    /// What the value is ("a folder"), for the messages; empty for an option without a value.
    std::string_view value;
};

/// Every option the command line knows.
std::span<const OptionSpec> OptionTable();

/// Reads the arguments (argv[0] is the program) left to right: `--name value`, `--name=value`, short switches
/// alone or together (`-qs`), `--` ending the options, then up to two positional arguments, the base folder and
/// the masks. The first of --help, --version, --index-status, --forget-index or a refusal ends the reading. A
/// --text-file is read here, once the arguments are all read and ask for a search.
ParsedArguments ParseArguments(int argc, char* argv[]);

/// The working folder as the shell names it: $PWD when it is an absolute path without "." or ".." names that
/// names the same folder as "." (same device and inode, as `pwd -L` takes it), else the folder's real path, as
/// getcwd gives it; empty when neither can be had. A folder reached through a symbolic link thus keeps the name
/// the user sees, and `--exclude "$PWD/build"` lies below it.
std::string WorkingFolder();

/// The form in which the walk meets the folder `excluded` when it walks from the prepared base `base` (a
/// folder, "" for the working folder): the base as the walk writes it followed by the rest of the path and
/// "/". Both paths are taken lexically (relative ones against `workingFolder`, "." and ".." resolved, repeated
/// "/" merged), so `--exclude build` and `--exclude ./build/` name the same folder. Empty when `excluded` does
/// not lie below the base.
std::string WalkedExclusion(std::string_view excluded, std::string_view base, std::string_view workingFolder);

} // namespace kelvane::cli
