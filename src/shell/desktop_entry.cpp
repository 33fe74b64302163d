/*
 * Turns a desktop file into the argument vector that starts its application. Escapes come in two
 * layers, resolved in a fixed order: ReadDesktopEntry trims each line and resolves the key file
 * layer through UnescapeDesktopValue, then ExpandExec splits the resulting Exec text, resolves its
 * quoting and puts the path in. Unescaping a value again before ExpandExec would eat backslashes
 * that belong to the quoting. The functions share no state.
 */
#include "shell/desktop_entry.h"

#include <fstream>

namespace kelvane {

namespace {

// A newline counts because UnescapeDesktopValue can put a real one into an Exec value.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

} // namespace

std::string UnescapeDesktopValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it stands, so value[i + 1]
        // below stays in range.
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
        // Steps over the pair's second character so that it is not read again: `\\s` gives a
        // backslash and an "s", not a backslash and a blank.
        ++i;
    }
    return out;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;

    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = TrimKeyFileText(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // A later group switches reading off again, so the Exec of an action group cannot
            // replace the main one; seenGroup remembers that the main group occurred.
            inGroup = text == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first "=" splits the line: `Exec=env A=1 app` keeps `env A=1 app` as its value.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = TrimKeyFileText(text.substr(0, equals));
        const std::string value = UnescapeDesktopValue(TrimKeyFileText(text.substr(equals + 1)));
        // A repeated key overwrites the earlier value. Hidden and Terminal become true only for
        // exactly "true".
        if (key == "Type")
            entry.type = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "TryExec")
            entry.tryExec = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Hidden")
            entry.hidden = value == "true";
        else if (key == "Terminal")
            entry.terminal = value == "true";
    }
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const std::string& path)
{
    std::vector<std::string> arguments;
    // Shared by all arguments, so the path goes in once for the whole command line.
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
            // A quoted part joins the text touching it: `a"b c"d` becomes the single argument `ab
            // cd`.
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
            // A "%" that ends the text has no code after it and is copied as a plain character.
            if (c == '%' && i + 1 < exec.size()) {
                const char code = exec[i + 1];
                i += 2;
                if (code == '%') {
                    argument += '%';
                    keep = true;
                } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                    // The path is added after splitting, so its blanks do not divide it: `app
                    // --file=%f %U` with `/tmp/a b` gives `app` and `--file=/tmp/a b`, and the
                    // `%U` argument vanishes.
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

    // Must come before the path is appended, or an empty Exec would yield the path itself as the
    // program.
    if (arguments.empty())
        return std::nullopt;
    if (!pathPlaced)
        arguments.push_back(path);
    return arguments;
}

std::string_view TrimKeyFileText(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace kelvane
