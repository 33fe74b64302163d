// --documents through the command line: documents and archive members are listed, and the files the helper could
// not read are counted on standard error, each named with --show-errors.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "document_writer.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ArchiveFormat;

// The helper lies beside the command-line program; the front end run here in a child finds it on PATH.
std::vector<std::pair<std::string, std::string>> helperOnPath()
{
    return { { "PATH", testing::PathWithFolderOf(KELVANE_CLI_BINARY) } };
}

TEST(CommandLineDocuments, DocumentsAndMembersAreListedAndUnreadableFilesReported)
{
    TempTree tree;
    const auto add
        = [&](const std::string& name, const std::string& content) { tree.add(testing::ContentItem(name, content)); };
    add("letter.docx", testing::MakeDocx({ "the invoice is due" }));
    add("old.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "src/a.txt", "an invoice" }, { "b.txt", "no" } }));
    add("plain.txt", "invoice");
    add("cut.zip", testing::MakeDocx({ "invoice" }).substr(0, 60));

    const std::vector<std::string> base { "--quiet", "--paths", "--text", "invoice", "--base", tree.root() };
    std::vector<std::string> documents = base;
    documents.push_back("--documents");
    const ChildResult plain = runCli(base, helperOnPath());
    EXPECT_EQ(plain.out, tree.path("plain.txt") + "\n");
    EXPECT_EQ(plain.err, "");

    const ChildResult found = runCli(documents, helperOnPath());
    EXPECT_EQ(found.out,
        tree.path("letter.docx") + "\n" + tree.path("old.zip") + "/src/a.txt\n" + tree.path("plain.txt") + "\n");
    EXPECT_EQ(found.err, "kelvane: 1 files could not be read\n");

    documents.push_back("--show-errors");
    const ChildResult named = runCli(documents, helperOnPath());
    EXPECT_EQ(named.out, found.out);
    EXPECT_EQ(named.err.rfind("kelvane: " + tree.path("cut.zip") + ": could not be read: ", 0), 0u) << named.err;
    EXPECT_NE(named.err.find("\nkelvane: 1 files could not be read\n"), std::string::npos) << named.err;
}

// The text of a PDF has a page break after each page: the preview shows it as a blank, not as an escape.
TEST(CommandLineDocuments, PreviewShowsAPdfsPageBreakAsABlank)
{
    TempTree tree;
    tree.add(testing::ContentItem("report.pdf", testing::MakePdf({ "the total of page one", "page two begins here" })));
    const ChildResult run = runCli({ "--documents", "--text", "begins", "--base", tree.root() }, helperOnPath());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::vector<std::string> fields = splitFields(lines[1]);
    ASSERT_EQ(fields.size(), 10u) << lines[1];
    const std::string& shown = fields[9];
    EXPECT_NE(shown.find("page one"), std::string::npos) << shown;
    EXPECT_NE(shown.find("page two begins here"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\\x"), std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_of(std::string("\f\v\t\r\n", 5)), std::string::npos) << shown;
}

} // namespace
} // namespace kelvane

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ArchiveFormat;

// --archives lists the members by name, right after their archive, held to the masks; no text is read.
TEST(CommandLineDocuments, ArchivesListTheirMembersByName)
{
    TempTree tree;
    const auto add
        = [&](const std::string& name, const std::string& content) { tree.add(testing::ContentItem(name, content)); };
    add("a.txt", "plain");
    add("old.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "src/x.c", "int x;" }, { "notes.txt", "n" } }));
    add("b.tar.gz", testing::MakeArchive(ArchiveFormat::TarGz, { { "docs/y.txt", "y" } }));
    add("cut.7z", testing::MakeArchive(ArchiveFormat::SevenZip, { { "z.txt", "z" } }).substr(0, 40));

    const struct {
        const char* masks;
        std::vector<std::string> rows;
    } cases[] = {
        { "*", { "a.txt", "b.tar.gz", "b.tar.gz/docs/y.txt", "cut.7z", "old.zip", "old.zip/src/x.c",
                   "old.zip/notes.txt" } },
        { "*.txt", { "a.txt", "b.tar.gz/docs/y.txt", "old.zip/notes.txt" } },
        { "*.zip", { "old.zip" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.masks);
        const ChildResult run
            = runCli({ "--quiet", "--paths", "--archives", "--masks", c.masks, "--base", tree.root() }, helperOnPath());
        std::string expected;
        for (const std::string& row : c.rows)
            expected += tree.path(row) + "\n";
        EXPECT_EQ(run.out, expected);
    }
    const ChildResult all = runCli({ "--quiet", "--paths", "--archives", "--base", tree.root() }, helperOnPath());
    EXPECT_EQ(all.err, "kelvane: 1 files could not be read\n");
}

} // namespace
} // namespace kelvane
