#include "app/cli_options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/result_export.h"
#include "base/split_text.h"
#include "base/unique_fd.h"
#include "engine/result_sort.h"
#include "engine/untrusted_mounts.h"

namespace kelvane::cli {

namespace {

// The order of the help text's sections; the table below says which take a value.
constexpr OptionSpec kOptions[] = {
    { "base", 0, "a folder" },
    { "masks", 0, "a text" },
    { "no-subfolders", 0, {} },
    { "no-files", 0, {} },
    { "no-folders", 0, {} },
    { "exclude", 0, "a folder" },
    { "text", 0, "a text" },
    { "query", 0, "a query" },
    { "regex", 0, "a pattern" },
    { "text-file", 0, "a file" },
    { "mode", 0, "text, query or regex" },
    { "words", 'w', {} },
    { "case-sensitive", 's', {} },
    { "try-utf8", 0, {} },
    { "documents", 0, {} },
    { "archives", 0, {} },
    { "no-cache", 0, {} },
    { "workers", 0, "a number" },
    { "size", 0, "a value" },
    { "created", 0, "a value" },
    { "modified", 0, "a value" },
    { "accessed", 0, "a value" },
    { "attributes", 0, "a value" },
    { "target", 0, {} },
    { "exclude-dir-targets", 0, {} },
    { "no-filter-name", 0, {} },
    { "sort", 0, "a list of columns" },
    { "max-results", 0, "a number" },
    { "no-header", 0, {} },
    { "quiet", 'q', {} },
    { "show-errors", 0, {} },
    { "paths", 0, {} },
    { "print0", '0', {} },
    { "json", 0, {} },
    { "format", 0, "a format" },
    { "output", 0, "a file" },
    { "no-index", 0, {} },
    { "untrusted-mounts", 0, "a list of folders" },
    { "index-status", 0, {} },
    { "forget-index", 0, {} },
    { "help", 'h', {} },
    { "version", 'V', {} },
    // The window's program hands its --cli on; the front end itself has nothing to do with it.
    { "cli", 0, {} },
};

// Names must match in full, so an abbreviation such as --mask is unknown. The pointer leads into
// the static table and stays valid for the whole run.
const OptionSpec* findLong(std::string_view name)
{
    for (const OptionSpec& option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Options without a one-letter form carry 0 in the table, so a letter of 0 would match the first
// of them. The letters come from inside an argv string, which cannot hold a NUL.
const OptionSpec* findShort(char letter)
{
    for (const OptionSpec& option : kOptions) {
        if (option.shortName == letter)
            return &option;
    }
    return nullptr;
}

// "7" or "9,7,7": the columns, each sortable; an error text otherwise.
std::string parseSortColumns(std::string_view text, std::vector<int>& columns)
{
    std::string problem;
    ForEachPart(text, ',', [&](std::string_view item) {
        int column = -1;
        const auto [next, error] = std::from_chars(item.data(), item.data() + item.size(), column);
        if (item.empty() || error != std::errc() || next != item.data() + item.size() || !SortableColumn(column)) {
            problem = "'" + std::string(item) + "' is no column to sort by (0 to 12, but not 3)";
            return false;
        }
        columns.push_back(column);
        return true;
    });
    return problem;
}

// The text to find from a file ("-": standard input), as its bytes. Reading stops one byte past the longest
// text the search takes: a longer one is refused whatever its length, and a huge file is not read to its end.
std::string readTextFile(const std::string& path, std::string& text)
{
    // Declared outside the if so that the descriptor it owns outlasts the read loop. Standard
    // input is never put into it, as it is not this function's to close.
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (path != "-") {
        owned = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!owned.valid())
            return path + ": " + std::strerror(errno);
        fd = owned.get();
    }
    text.clear();
    char buffer[65536];
    // A text of exactly the limit gets one more read, which tells the end of the file from a
    // longer text. What was read beyond the limit stays in `text`, so the excess remains visible
    // to whoever checks the length.
    while (text.size() <= kMaxTextToFindBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no read error, so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return path + ": " + std::strerror(errno);
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return {};
}

class Parser {
public:
    explicit Parser(ParsedArguments& parsed)
        : m_parsed(parsed)
        , m_options(parsed.options)
    {
    }

    // Applies one option with its value (empty for a switch); false when the arguments are refused.
    bool apply(const OptionSpec& option, const std::string& value);
    bool positional(const std::string& value);
    // The checks that need every option: conflicts and options without effect; then the --text-file is read,
    // once it is sure that the arguments ask for a search (--help and --version answer without it).
    bool finish();

    // Returns false in every case, so that a caller can record the reason and stop with one
    // `return refuse(...)`.
    bool refuse(std::string error)
    {
        m_parsed.action = Action::Refuse;
        m_parsed.error = std::move(error);
        return false;
    }

private:
    // insert reports in `second` whether the name was new, so one call both tests and records it.
    bool once(const OptionSpec& option)
    {
        if (m_given.insert(option.name).second)
            return true;
        return refuse("--" + std::string(option.name) + " is given twice");
    }
    bool filter(std::string_view name, const std::string& value);

    ParsedArguments& m_parsed;
    Options& m_options;
    std::set<std::string_view> m_given;
    std::optional<std::string> m_textFile;
    // The mode its option gave the text (--text, --query, --regex), and the one --mode gave.
    std::optional<TTextMode> m_textMode;
    std::optional<TTextMode> m_givenMode;
    int m_positionals = 0;
    bool m_paths = false;
    bool m_print0 = false;
    bool m_json = false;
};

bool Parser::apply(const OptionSpec& option, const std::string& value)
{
    TSearchRequest& request = m_options.request;
    const std::string_view name = option.name;
    if (name == "base") {
        if (m_given.contains("base"))
            return refuse("the base folder is given twice");
        m_given.insert("base");
        request.BaseFolder = value;
    } else if (name == "masks") {
        if (m_given.contains("masks"))
            return refuse("the masks are given twice");
        m_given.insert("masks");
        request.MaskText = value;
    } else if (name == "no-subfolders") {
        request.Subfolders = false;
    } else if (name == "no-files") {
        request.Files = false;
    } else if (name == "no-folders") {
        request.Folders = false;
    } else if (name == "exclude") {
        m_options.excluded.push_back(value);
    } else if (name == "text" || name == "text-file" || name == "query" || name == "regex") {
        if (m_options.textGiven)
            return refuse("the text to find is given twice (--text, --query, --regex, --text-file)");
        m_options.textGiven = true;
        m_options.textOption = "--" + std::string(name);
        request.TextSearch = true;
        if (name == "text-file") {
            m_textFile = value;
        } else {
            request.TextToFind = value;
            m_textMode = name == "query" ? TTextMode::Query : name == "regex" ? TTextMode::Regex : TTextMode::Text;
        }
    } else if (name == "mode") {
        if (!once(option))
            return false;
        if (value == "text")
            m_givenMode = TTextMode::Text;
        else if (value == "query")
            m_givenMode = TTextMode::Query;
        else if (value == "regex")
            m_givenMode = TTextMode::Regex;
        else
            return refuse("--mode '" + value + "': text, query or regex is needed");
    } else if (name == "words") {
        request.WholeWords = true;
    } else if (name == "case-sensitive") {
        request.CaseSensitive = true;
    } else if (name == "try-utf8") {
        request.TryUtf8 = true;
    } else if (name == "documents") {
        request.Documents = true;
    } else if (name == "archives") {
        request.Archives = true;
    } else if (name == "no-cache") {
        request.TextCache = false;
    } else if (name == "workers") {
        if (!once(option))
            return false;
        int count = 0;
        const auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (value.empty() || error != std::errc() || next != value.data() + value.size() || count < 0 || count > 256)
            return refuse("--workers '" + value + "': a whole number from 0 to 256 is needed");
        m_options.workers = count;
    } else if (name == "size" || name == "created" || name == "modified" || name == "accessed"
        || name == "attributes") {
        return once(option) && filter(name, value);
    } else if (name == "target") {
        request.TargetMode = true;
    } else if (name == "exclude-dir-targets") {
        request.ExcludeExistingDirTargets = true;
    } else if (name == "no-filter-name") {
        request.AllowFilterNameMode = false;
    } else if (name == "sort") {
        // Several clicks are one list ("--sort 7,7"); a second --sort is refused as any repeated value is.
        if (!once(option))
            return false;
        const std::string reason = parseSortColumns(value, m_options.sortClicks);
        if (!reason.empty())
            return refuse("--sort '" + value + "': " + reason);
    } else if (name == "max-results") {
        if (!once(option))
            return false;
        std::size_t count = 0;
        const auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (value.empty() || error != std::errc() || next != value.data() + value.size() || count == 0)
            return refuse("--max-results '" + value + "': a whole number from 1 is needed");
        m_options.maxResults = count;
    } else if (name == "no-header") {
        m_options.header = false;
    } else if (name == "quiet") {
        m_options.quiet = true;
    } else if (name == "show-errors") {
        m_options.showErrors = true;
    } else if (name == "paths") {
        m_paths = true;
    } else if (name == "print0") {
        m_print0 = true;
    } else if (name == "json") {
        m_json = true;
    } else if (name == "format") {
        if (!once(option))
            return false;
        m_options.format = ExportFormatNamed(value);
        if (!m_options.format)
            return refuse("--format '" + value + "': one of csv, excel, tsv, html, efu is needed");
    } else if (name == "output") {
        if (!once(option))
            return false;
        if (value.empty())
            return refuse("--output: a file name is needed");
        m_options.outputFile = value;
    } else if (name == "no-index") {
        m_options.useIndex = false;
    } else if (name == "untrusted-mounts") {
        // Repeatable, as --exclude is; an empty list names nothing.
        const std::vector<std::string> folders = SplitUntrustedMounts(value);
        m_options.untrustedMounts.insert(m_options.untrustedMounts.end(), folders.begin(), folders.end());
    } else if (name == "index-status") {
        m_parsed.action = Action::IndexStatus;
        return false;
    } else if (name == "forget-index") {
        m_parsed.action = Action::ForgetIndex;
        return false;
    } else if (name == "help") {
        m_parsed.action = Action::Help;
        return false;
    } else if (name == "version") {
        m_parsed.action = Action::Version;
        return false;
    }
    return true;
}

bool Parser::filter(std::string_view name, const std::string& value)
{
    std::string reason;
    TResultFilters& filters = m_options.request.Filters;
    bool parsed = false;
    if (name == "size") {
        const auto filter = ParseSizeFilter(value, reason);
        if ((parsed = filter.has_value()))
            filters.Size = *filter;
    } else if (name == "attributes") {
        const auto filter = ParseAttributeFilter(value, reason);
        if ((parsed = filter.has_value()))
            filters.Attributes = *filter;
    } else {
        const auto filter = ParseTimeFilter(value, reason);
        // The reference picks which of the three times to set; it is written only after a
        // successful parse, so a refused value leaves the filter as it was.
        TTimeFilter& target = name == "created" ? filters.Created : name == "modified" ? filters.Modified : filters.Accessed;
        if ((parsed = filter.has_value()))
            target = *filter;
    }
    if (!parsed)
        return refuse("--" + std::string(name) + " '" + value + "': " + reason);
    return true;
}

bool Parser::positional(const std::string& value)
{
    // FOLDER [MASKS], each unless its option was given.
    ++m_positionals;
    // Going through apply gives a positional folder the same duplicate check as --base. The lookup
    // is dereferenced unchecked, so "base" and "masks" must stay in kOptions.
    if (m_positionals == 1)
        return apply(*findLong("base"), value);
    if (m_positionals == 2)
        return apply(*findLong("masks"), value);
    return refuse("unknown argument: " + value + " (a folder and masks are given already)");
}

bool Parser::finish()
{
    if (m_json && (m_paths || m_print0))
        return refuse("--json cannot be combined with --paths or --print0");
    if (m_paths && m_print0)
        return refuse("--paths cannot be combined with --print0");
    if (m_options.format && (m_json || m_paths || m_print0))
        return refuse("--format cannot be combined with --json, --paths or --print0");
    m_options.mode = m_options.format ? OutputMode::Export
        : m_json                      ? OutputMode::Json
        : m_print0                    ? OutputMode::Print0
        : m_paths                     ? OutputMode::Paths
                                      : OutputMode::Rows;

    const TSearchRequest& request = m_options.request;
    if (!m_options.textGiven) {
        if (request.CaseSensitive)
            m_parsed.warnings.emplace_back("--case-sensitive has no effect without --text");
        if (request.TryUtf8)
            m_parsed.warnings.emplace_back("--try-utf8 has no effect without --text");
        if (request.Documents)
            m_parsed.warnings.emplace_back("--documents has no effect without --text");
    }
    if (m_givenMode && m_textMode && *m_givenMode != *m_textMode)
        return refuse("--mode contradicts " + m_options.textOption + " (--mode is for --text-file)");
    m_options.request.TextMode = m_givenMode ? *m_givenMode : m_textMode ? *m_textMode : TTextMode::Text;
    if (!m_options.textGiven) {
        if (request.WholeWords)
            m_parsed.warnings.emplace_back("--words has no effect without --text");
        if (m_givenMode)
            m_parsed.warnings.emplace_back("--mode has no effect without --text-file");
    }
    if (request.ExcludeExistingDirTargets && !request.TargetMode)
        m_parsed.warnings.emplace_back("--exclude-dir-targets has no effect without --target");
    if (!m_options.header && m_options.mode != OutputMode::Rows && m_options.mode != OutputMode::Export)
        m_parsed.warnings.emplace_back("--no-header has no effect with --paths, --print0 or --json");
    // An html table and an Everything file list are read by their title rows.
    if (!m_options.header && m_options.format
        && (*m_options.format == ExportFormat::Html || *m_options.format == ExportFormat::Efu))
        m_parsed.warnings.emplace_back("--no-header has no effect with --format html or efu");

    if (m_textFile) {
        const std::string error = readTextFile(*m_textFile, m_options.request.TextToFind);
        if (!error.empty())
            return refuse("--text-file " + error);
    }
    return true;
}

// The names of a path's components, "." and ".." resolved, from the root.
std::vector<std::string_view> lexicalComponents(std::string_view path, std::string_view workingFolder)
{
    // The parts are views into both arguments, so the two strings must outlive the returned
    // vector.
    std::vector<std::string_view> parts;
    auto add = [&parts](std::string_view text) {
        ForEachNonEmptyPart(text, '/', [&parts](std::string_view part) {
            if (part == "..") {
                // ".." at the root stays at the root. It can also remove names of the working
                // folder: "../v" from /home/u gives home, v.
                if (!parts.empty())
                    parts.pop_back();
            } else if (part != ".") {
                parts.push_back(part);
            }
        });
    };
    if (path.empty() || path.front() != '/')
        add(workingFolder);
    add(path);
    return parts;
}

} // namespace

std::span<const OptionSpec> OptionTable()
{
    return kOptions;
}

ParsedArguments ParseArguments(int argc, char* argv[])
{
    ParsedArguments parsed;
    Parser parser(parsed);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" and an empty argument are positional. The size test also guarantees that
        // arg[1] exists below.
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            if (!parser.positional(std::string(arg)))
                return parsed;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') {
            // Switches of one letter, alone or together.
            for (const char letter : arg.substr(1)) {
                const OptionSpec* option = findShort(letter);
                if (option == nullptr) {
                    parser.refuse("unknown argument: " + std::string(arg));
                    return parsed;
                }
                // Passes an empty value, which fits because each table entry with a letter is a
                // switch. An option that takes a value would need more than a letter in the table.
                if (!parser.apply(*option, {}))
                    return parsed;
            }
            continue;
        }
        // The first "=" divides name and value, so the value may hold more of them: in "--size=>=
        // 5 Mb" it is at 6, the name is "size" and the value ">= 5 Mb".
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const OptionSpec* option = findLong(name);
        if (option == nullptr) {
            parser.refuse("unknown argument: " + std::string(arg.substr(0, equals)));
            return parsed;
        }
        const std::string dashed = "--" + std::string(name);
        std::string value;
        if (option->value.empty()) {
            if (equals != std::string_view::npos) {
                parser.refuse(dashed + " takes no value");
                return parsed;
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) {
                parser.refuse(dashed + " needs " + std::string(option->value));
                return parsed;
            }
            // "--masks --no-files" forgot the masks; a value that starts with "--" is given as --masks=--TEXT.
            const std::string_view next = argv[i + 1];
            // Only two dashes are refused, so "--text-file -" and "--masks -x" take the next
            // argument as their value.
            if (next.starts_with("--")) {
                parser.refuse(dashed + " needs " + std::string(option->value) + ", not the option " + std::string(next)
                    + " (write " + dashed + "=" + std::string(next) + " for a value that starts with --)");
                return parsed;
            }
            value = next;
            ++i;
        }
        if (!parser.apply(*option, value))
            return parsed;
    }
    // The result needs no check here, because a refusal is already recorded in `parsed`.
    parser.finish();
    return parsed;
}

std::string WorkingFolder()
{
    const char* pwd = std::getenv("PWD");
    const std::string_view named = pwd != nullptr ? pwd : "";
    // As `pwd -L`: an absolute path with no "." or ".." among its names.
    bool usable = named.starts_with('/');
    ForEachNonEmptyPart(named, '/', [&usable](std::string_view part) {
        if (part == "." || part == "..")
            usable = false;
    });
    struct stat shell {};
    struct stat here {};
    // `usable` implies that PWD is set, since it requires a leading "/", so `pwd` is not null in
    // the call. stat follows symbolic links, and device and inode together identify the folder, so
    // a stale PWD is not taken.
    if (usable && ::stat(pwd, &shell) == 0 && ::stat(".", &here) == 0 && shell.st_dev == here.st_dev
        && shell.st_ino == here.st_ino)
        return std::string(named);
    // The overload with an error code does not throw; on failure the path, and so the result, is
    // empty.
    std::error_code noFolder;
    return std::filesystem::current_path(noFolder).string();
}

std::string WalkedExclusion(std::string_view excluded, std::string_view base, std::string_view workingFolder)
{
    const std::vector<std::string_view> baseParts = lexicalComponents(base.empty() ? "." : base, workingFolder);
    const std::vector<std::string_view> parts = lexicalComponents(excluded, workingFolder);
    // An equal number of parts can at best be the base itself, which does not lie below the base.
    if (parts.size() <= baseParts.size())
        return {};
    // Whole names are compared, so /a/bc is not taken to lie below /a/b as a plain text prefix
    // would suggest.
    for (std::size_t i = 0; i < baseParts.size(); ++i) {
        if (parts[i] != baseParts[i])
            return {};
    }
    // The walk writes its folders as the base was given, then one name and "/" per level.
    std::string walked(base);
    if (!walked.empty() && walked.back() != '/')
        walked.push_back('/');
    // From /home/u with base "./src", the exclusion "/home/u/src/x/../build" has the parts home,
    // u, src, build. The first three match the base, and the result is "./src/build/".
    for (std::size_t i = baseParts.size(); i < parts.size(); ++i) {
        walked.append(parts[i]);
        walked.push_back('/');
    }
    return walked;
}

} // namespace kelvane::cli
