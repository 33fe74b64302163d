#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

// Names a line-based reader would take apart: blanks, a line break, a TAB, a backslash, bytes that are not UTF-8.
TempTree awkwardTree()
{
    // Eight files, two of them inside folders that come into being with them, so the tree holds
    // ten entries. The sizes all differ, so a size attached to the wrong path shows in the JSON
    // test.
    return TempTree { FileItem("plain.txt", 5), FileItem("with blank.txt", 1234567), FileItem("new\nline.txt", 1),
        FileItem("tab\there", 2), FileItem("back\\slash", 3), FileItem("latin\xE9\xE9.txt", 4),
        FileItem("dir with blank/inner\nname.txt", 6), FileItem("\xFF\xFE/x", 7) };
}

/// Every entry under the tree's root, as full paths.
std::set<std::string> allPaths(const TempTree& tree)
{
    // The root itself is not among the entries, and the search does not list it either.
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root()))
        paths.insert(entry.path().string());
    return paths;
}

TEST(CliModes, PathsAreOnePerLineEscapedAndPrint0PathsAreRawBytes)
{
    const TempTree tree = awkwardTree();
    const std::set<std::string> expected = allPaths(tree);
    // Guards the later comparisons: if one of the awkward names could not be created, both sides
    // would lack it and still agree.
    ASSERT_EQ(expected.size(), 10u);

    const ChildResult paths = runCli({ "--base", tree.root(), "--paths" });
    ASSERT_EQ(paths.exitCode, 0) << paths.err;
    const std::vector<std::string> lines = splitLines(paths.out);
    EXPECT_EQ(lines.size(), expected.size()) << "one line per result";
    std::set<std::string> unescaped;
    for (const std::string& line : lines)
        unescaped.insert(unescapeField(line));
    EXPECT_EQ(unescaped, expected);
    // The line break inside the name must come out as a backslash and an "n", while the two 0xE9
    // bytes in the next check stay raw.
    EXPECT_NE(paths.out.find("\n" + tree.root() + "/new\\nline.txt\n"), std::string::npos) << paths.out;
    EXPECT_NE(paths.out.find("\n" + tree.root() + "/latin\xE9\xE9.txt\n"), std::string::npos);

    for (const char* option : { "-0", "--print0", "-q0" }) {
        SCOPED_TRACE(option);
        const ChildResult raw = runCli({ "--base", tree.root(), option });
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        ASSERT_FALSE(raw.out.empty());
        // The null byte ends each path, the last one too, and does not merely stand between them;
        // the loop below counts on that.
        EXPECT_EQ(raw.out.back(), '\0');
        std::set<std::string> got;
        std::size_t count = 0;
        for (std::size_t start = 0; start < raw.out.size();) {
            const std::size_t end = raw.out.find('\0', start);
            // Taken without unescaping: a null byte cannot occur in a file name, so this form
            // needs no escapes.
            got.insert(raw.out.substr(start, end - start));
            ++count;
            start = end + 1;
        }
        EXPECT_EQ(count, expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST(CliModes, NoHeaderAndQuietLeaveTheRestAsItIs)
{
    // Files only: listing a folder may change its access time between the runs.
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2), FileItem("c.doc", 3) };
    const ChildResult full = runCli({ "--base", tree.root() });
    ASSERT_EQ(full.exitCode, 0);
    ASSERT_EQ(parseOutput(full.out).size(), 3u);

    const ChildResult noHeader = runCli({ "--base", tree.root(), "--no-header" });
    ASSERT_EQ(noHeader.exitCode, 0);
    // Putting the title row back must give the full listing byte for byte, so the option may
    // change nothing else.
    EXPECT_EQ(kTitleRow + noHeader.out, full.out);
    // rfind with position 0 tests for a prefix. The comparison stops at "Time: " because the
    // duration differs from run to run.
    EXPECT_EQ(noHeader.err.rfind("   3 - found\nTime: ", 0), 0u) << noHeader.err;

    for (const char* quiet : { "-q", "--quiet" }) {
        const ChildResult run = runCli({ "--base", tree.root(), quiet, "--no-header" });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, noHeader.out);
        EXPECT_EQ(run.err, "") << "no count and time";
        // Errors still go to standard error.
        const ChildResult missing = runCli({ "--base", tree.path("missing"), quiet });
        // A folder that cannot be searched gives status 1. The message is compared whole, so no
        // count or time may follow it.
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err, "kelvane: " + tree.path("missing") + ": No such file or directory\n");
    }
}

/// Runs python3 (found on PATH, started with an argument vector) on a JSON Lines file: each line must be one
/// strict JSON object; prints per object its path bytes in hex, size, attributes and which keys it has, after
/// checking that folder, name and extension make up the path and that the times are ISO 8601 with an offset.
constexpr const char* kJsonReader = R"(
import base64, datetime, json, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    o = json.loads(line.decode('utf-8'))
    def raw(key):
        if key + '_b64' in o:
            assert key not in o
            return base64.b64decode(o[key + '_b64'], validate=True)
        return o[key].encode('utf-8')
    path = raw('path')
    assert raw('folder') + raw('name') + raw('extension') == path, path
    for key in ('modified', 'created', 'accessed'):
        assert datetime.datetime.fromisoformat(o[key]).utcoffset() is not None, o[key]
    assert isinstance(o['size'], int)
    print(path.hex(), o['size'], o['attributes'], ','.join(sorted(o)))
)";

// Gives the same form as bytes.hex() in the python3 script, so paths that are not UTF-8 can be
// compared as plain text.
std::string hex(const std::string& bytes)
{
    std::string text;
    // Two hex digits and the terminating null byte.
    char digits[3];
    for (const char c : bytes) {
        // Without the cast a negative char would be widened with its sign: 0xE9 would print as
        // ffffffe9, cut to "ff" by the buffer.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        text += digits;
    }
    return text;
}

std::string writeScratch(const TempTree& tree, const std::string& name, const std::string& bytes)
{
    const std::string path = tree.path(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return {};
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing writes out what is still buffered, so python3 finds the complete file. When the file
    // cannot be opened the path returned is empty.
    std::fclose(file);
    return path;
}

TEST(CliModes, JsonLinesReadBackToTheSamePathsAndSizes)
{
    // A probe run: when its output is not exactly "ok", the interpreter cannot be used.
    if (runProgram({ "python3", "-c", "print('ok')" }) != "ok\n")
        GTEST_SKIP() << "python3 is missing";
    const TempTree tree = awkwardTree();
    // The JSON goes into a tree of its own, because allPaths walks the searched tree afterwards
    // and would count the file as one more entry.
    TempTree scratch;
    const ChildResult run = runCli({ "--base", tree.root(), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string file = writeScratch(scratch, "out.jsonl", run.out);
    const std::string read = runProgram({ "python3", "-c", kJsonReader, file });

    // Every text of this tree that is not ASCII is not UTF-8 either: those come as "KEY_b64".
    auto key = [](const std::string& name, const std::string& text) {
        // Decided for each text separately: for the file "x" in the folder with the bytes 0xFF
        // 0xFE, folder and path get the suffix and the name does not.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? name : name + "_b64";
    };
    std::set<std::string> expected;
    for (const std::string& path : allPaths(tree)) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const bool folder = S_ISDIR(st.st_mode);
        // Folders are expected with size -3 and the attribute D, files with their size in bytes
        // and no attributes.
        const std::string size = folder ? "-3" : std::to_string(st.st_size);
        const std::size_t slash = path.rfind('/');
        // The set sorts the keys as sorted() does in the script, so both lists come out in the
        // same order.
        std::set<std::string> keys { "accessed", "attributes", "created", "extension", "modified", "size",
            key("folder", path.substr(0, slash + 1)), key("name", path.substr(slash + 1)), key("path", path) };
        std::string keyList;
        for (const std::string& k : keys)
            keyList += (keyList.empty() ? "" : ",") + k;
        // For a file the attributes are empty, which leaves two blanks in a row, just as print
        // writes an empty argument.
        expected.insert(hex(path) + " " + size + " " + (folder ? "D" : "") + " " + keyList);
    }
    const std::vector<std::string> lines = splitLines(read);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << read;
    // A failed assertion in the script ends it early, and then fewer lines come back than the run
    // wrote.
    EXPECT_EQ(lines.size(), splitLines(run.out).size()) << "python3 read every line";
}

TEST(CliModes, JsonCarriesThePreviewTheTargetAndTimesWithTheirOffset)
{
    constexpr std::int64_t winter = 1610712000; // 2021-01-15 12:00:00 UTC
    TempTree tree { WithTimes(ContentItem("note.txt", "a \"quoted\"\tneedle\n"), winter, winter),
        ContentItem("other.txt", "nothing"), ContentItem("web.url", "[InternetShortcut]\nURL=https://example.org/\n") };
    const ChildResult text = runCli({ "--base", tree.root(), "--json", "--text", "needle" });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::string expected = "{\"path\":\"" + tree.path("note.txt") + "\",\"name\":\"note\",\"extension\":\".txt\","
        "\"folder\":\"" + tree.root() + "/\",\"size\":18,\"attributes\":\"\",\"modified\":\"2021-01-15T12:00:00.000+00:00\","
        "\"created\":\"";
    ASSERT_EQ(text.out.rfind(expected, 0), 0u) << text.out;
    // The hit's place in the preview, in its bytes: "needle" after 11 of them.
    EXPECT_NE(text.out.find("\"accessed\":\"2021-01-15T12:00:00.000+00:00\","
                            "\"preview\":\"a \\\"quoted\\\"\\tneedle\\n\",\"hit_start\":11,\"hit_length\":6}\n"),
        std::string::npos) << text.out;
    EXPECT_EQ(splitLines(text.out).size(), 1u);
    // Case ignored, "straße" is found as the file's "STRASSE", after the bytes of "für die ".
    tree.add(ContentItem("street.txt", "für die STRASSE"));
    const ChildResult street = runCli({ "--base", tree.root(), "--json", "--text", "straße", "--masks", "street*" });
    ASSERT_EQ(street.exitCode, 0) << street.err;
    EXPECT_NE(street.out.find("\"preview\":\"für die STRASSE\",\"hit_start\":9,\"hit_length\":7}\n"),
        std::string::npos) << street.out;

    tree.add(ContentItem("here.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + tree.path("note.txt") + "\n"));
    tree.add(ContentItem("gone.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + tree.path("gone.txt") + "\n"));
    const ChildResult target = runCli({ "--base", tree.root(), "--json", "--target", "--masks", "*.url;*.desktop;o*" });
    ASSERT_EQ(target.exitCode, 0) << target.err;
    EXPECT_EQ(splitLines(target.out).size(), 4u) << target.out;
    EXPECT_NE(target.out.find(",\"target\":\"" + tree.path("note.txt") + "\",\"target_exists\":true}\n"),
        std::string::npos) << target.out;
    EXPECT_NE(target.out.find(",\"target\":\"" + tree.path("gone.txt") + "\",\"target_exists\":false}\n"),
        std::string::npos) << target.out;
    EXPECT_NE(target.out.find("\"size\":-5,"), std::string::npos) << target.out;
    EXPECT_NE(target.out.find(",\"target\":\"https://example.org/\",\"target_exists\":null}\n"), std::string::npos)
        << target.out;
    EXPECT_NE(target.out.find(",\"target\":\"<not shortcut>\",\"target_exists\":null}\n"), std::string::npos);
    EXPECT_EQ(target.out.find("\"preview\""), std::string::npos);
}

} // namespace
} // namespace kelvane
