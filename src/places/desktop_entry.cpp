#include "places/desktop_entry.h"

#include <fcntl.h>

#include "places/key_file.h"
#include "places/small_file.h"

namespace kelvane {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

} // namespace

std::string UnescapeDesktopValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Not a key file escape: it may be one of Exec's own quoting escapes, which a later step resolves.
            out += '\\';
            out += value[i + 1];
            break;
        }
        ++i;
    }
    return out;
}

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text)
{
    DesktopEntry entry;
    bool seenGroup = false;
    ForEachKeyFileEntry(text, [&](std::string_view group, std::string_view key, std::string_view rawValue) {
        if (group != "Desktop Entry")
            return;
        seenGroup = true;
        std::string value = UnescapeDesktopValue(rawValue);
        if (key == "Type")
            entry.type = std::move(value);
        else if (key == "Exec")
            entry.exec = std::move(value);
        else if (key == "TryExec")
            entry.tryExec = std::move(value);
        else if (key == "Name")
            entry.name = std::move(value);
        else if (key == "Icon")
            entry.icon = std::move(value);
        else if (key == "URL")
            entry.url = std::move(value);
        else if (key == "Hidden")
            entry.hidden = value == "true";
        else if (key == "Terminal")
            entry.terminal = value == "true";
    });
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path)
{
    return ReadDesktopEntry(AT_FDCWD, path.c_str(), true);
}

std::optional<DesktopEntry> ReadDesktopEntry(int dirFd, const char* name, bool followLink)
{
    const std::optional<std::string> content = ReadSmallFile(dirFd, name, followLink, kMaxDesktopEntryBytes);
    if (!content)
        return std::nullopt;
    return ParseDesktopEntry(*content);
}

std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const std::string& path)
{
    std::vector<std::string> arguments;
    bool pathPlaced = false;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (isBlank(exec[i])) {
            ++i;
            continue;
        }

        std::string argument;
        // An argument made only of dropped field codes is dropped as a whole; anything else keeps it, even empty
        // quotes.
        bool keep = false;
        while (i < exec.size() && !isBlank(exec[i])) {
            const char c = exec[i];
            if (c == '"') {
                keep = true;
                ++i;
                bool closed = false;
                while (i < exec.size()) {
                    const char q = exec[i++];
                    if (q == '"') {
                        closed = true;
                        break;
                    }
                    if (q == '\\' && i < exec.size()
                        && (exec[i] == '"' || exec[i] == '`' || exec[i] == '$' || exec[i] == '\\')) {
                        argument += exec[i++];
                        continue;
                    }
                    argument += q;
                }
                if (!closed)
                    return std::nullopt;
                continue;
            }
            if (c == '%' && i + 1 < exec.size()) {
                const char code = exec[i + 1];
                i += 2;
                if (code == '%') {
                    argument += '%';
                    keep = true;
                } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                    if (!pathPlaced) {
                        argument += path;
                        pathPlaced = true;
                        keep = true;
                    }
                }
                continue;
            }
            argument += c;
            keep = true;
            ++i;
        }
        if (keep)
            arguments.push_back(std::move(argument));
    }

    if (arguments.empty())
        return std::nullopt;
    if (!pathPlaced)
        arguments.push_back(path);
    return arguments;
}

std::string ExecProgram(std::string_view exec)
{
    const std::optional<std::vector<std::string>> arguments = ExpandExec(exec, std::string());
    return arguments ? arguments->front() : std::string();
}

std::string DesktopExecProgram(const std::string& exec) { return ExecProgram(UnescapeDesktopValue(exec)); }

} // namespace kelvane
