#include "engine/untrusted_mounts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "base/split_text.h"
#include "base/trim_text.h"
#include "places/mount_table.h"

namespace kelvane {

namespace {

struct MountLine {
    unsigned long id = 0;
    unsigned long parent = 0;
    dev_t device = 0;
    std::string point;
};

bool parseNumber(std::string_view text, unsigned long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS ...": the fields are separated by single blanks, blanks inside them
// being written \040.
bool parseLine(std::string_view line, MountLine& out)
{
    std::string_view fields[5];
    std::size_t count = 0;
    ForEachPart(line, ' ', [&](std::string_view field) {
        fields[count++] = field;
        return count < std::size(fields);
    });
    if (count < std::size(fields))
        return false;
    const std::size_t colon = fields[2].find(':');
    unsigned long major = 0;
    unsigned long minor = 0;
    if (!parseNumber(fields[0], out.id) || !parseNumber(fields[1], out.parent) || colon == std::string_view::npos
        || !parseNumber(fields[2].substr(0, colon), major) || !parseNumber(fields[2].substr(colon + 1), minor))
        return false;
    out.device = makedev(major, minor);
    out.point = UnescapeMountField(fields[4]);
    return out.point.starts_with('/');
}

std::vector<MountLine> parseTable(std::string_view mountInfo)
{
    std::vector<MountLine> lines;
    ForEachNonEmptyPart(mountInfo, '\n', [&](std::string_view text) {
        MountLine line;
        if (parseLine(text, line))
            lines.push_back(std::move(line));
    });
    return lines;
}

// True when `path` is `point` or lies below it; both without a trailing "/" but the root's.
bool isAtOrBelow(std::string_view path, std::string_view point)
{
    if (point == "/")
        return true;
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

std::string_view withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

std::vector<std::string> SplitUntrustedMounts(std::string_view list)
{
    std::vector<std::string> names;
    ForEachPart(list, ';', [&](std::string_view part) {
        if (const std::string_view name = Trim(part); !name.empty())
            names.emplace_back(name);
        return true;
    });
    return names;
}

std::optional<TMountHolding> MountHolding(std::string_view mountInfo, std::string_view folder)
{
    if (!folder.starts_with('/'))
        return std::nullopt;
    folder = withoutTrailingSlashes(folder);
    std::vector<MountLine> lines = parseTable(mountInfo);
    for (MountLine& line : lines)
        line.point = std::string(withoutTrailingSlashes(line.point));
    const auto isId = [&](unsigned long id) {
        return std::any_of(lines.begin(), lines.end(), [id](const MountLine& line) { return line.id == id; });
    };
    // The root mount is the one on "/" whose parent is not in the table (the parent of a process's root lies
    // outside what it sees).
    const MountLine* current = nullptr;
    for (const MountLine& line : lines) {
        if (line.point == "/" && (line.parent == line.id || !isId(line.parent))) {
            current = &line;
            break;
        }
    }
    if (current == nullptr)
        return std::nullopt;
    // One step per mount on the way down; a table whose parents form a loop ends there.
    for (std::size_t steps = 0; steps < lines.size(); ++steps) {
        const MountLine* over = nullptr;
        const MountLine* below = nullptr;
        for (const MountLine& line : lines) {
            if (line.parent != current->id || &line == current)
                continue;
            if (line.point == current->point)
                over = &line;
            else if (isAtOrBelow(folder, line.point) && (below == nullptr || line.point.size() >= below->point.size()))
                below = &line;
        }
        // A mount on the very point of this one hides all of it, the mounts below it included.
        const MountLine* next = over != nullptr ? over : below;
        if (next == nullptr)
            break;
        current = next;
    }
    return TMountHolding { current->point, current->device };
}

std::vector<TUntrustedMount> ResolveUntrustedMounts(std::string_view mountInfo, const std::vector<std::string>& names)
{
    std::vector<TUntrustedMount> mounts;
    for (const std::string& name : names) {
        TUntrustedMount& mount = mounts.emplace_back();
        mount.Name = name;
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr), &std::free);
        struct stat status { };
        if (resolved == nullptr || ::stat(resolved.get(), &status) != 0) {
            mount.Result = TUntrustedMount::Outcome::NotFound;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            mount.Result = TUntrustedMount::Outcome::NotAFolder;
            continue;
        }
        mount.Result = TUntrustedMount::Outcome::Found;
        if (std::optional<TMountHolding> holding = MountHolding(mountInfo, resolved.get())) {
            mount.Mount = std::move(*holding);
            mount.Devices.push_back(mount.Mount.Device);
        }
        if (mount.Devices.empty() || mount.Devices.front() != status.st_dev)
            mount.Devices.push_back(status.st_dev);
    }
    return mounts;
}

std::string ReadMountTable()
{
    std::ifstream file("/proc/self/mountinfo", std::ios::binary);
    if (!file)
        return {};
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace kelvane
