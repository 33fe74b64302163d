/*
 * Tests moving files and folders to the trash, from the choice of the trash folder to the record
 * written beside the entry. The fixture points HOME and XDG_DATA_HOME into a private tree, so the
 * home trash lies in data/Trash there; a test moves an entry, then looks in files/ for its bytes
 * and in info/ for its record. Many names hold bytes that are not UTF-8, so paths are handled as
 * plain byte strings. One test works on /dev/shm and cleans up after itself. The last two check
 * the top-folder trash and the path encoding directly, without the fixture.
 */
#include "shell/trash.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::ScopedEnvironment;
using testing::TempTree;
using testing::TreeItem;
using testing::ScopedWorkingFolder;

// Names whose bytes are not UTF-8: no QString carries them.
const std::string kBadFile = "bad\xfftrash.txt";
// 0xff and 0xfe occur in no UTF-8 text, and 0xc3 opens a two-byte sequence that is left unfinished
// here.
const std::string kBadFolder = "dir\xfe\xc3";

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// lstat looks at the entry itself, so a link counts as present even when its target is gone.
bool present(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/// The names in `folder`, as bytes; empty when it cannot be listed.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    // Given an error code, the iterator becomes the end iterator when the folder cannot be opened,
    // so the loop is skipped instead of an exception being thrown.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

/// A trash record's values.
struct TrashRecord {
    std::string header;
    std::string path; // percent-decoded
    std::string date;
};

// nullopt means that the file could not be opened; a record without a Path or DeletionDate line
// still comes back, with that field empty. A repeated key keeps its last value.
std::optional<TrashRecord> readRecord(const std::string& infoFile)
{
    std::ifstream in(infoFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    TrashRecord record;
    std::string line;
    std::getline(in, record.header);
    while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix, and substr(5) drops the five characters of
        // "Path="; 13 does the same for "DeletionDate=".
        if (line.rfind("Path=", 0) == 0) {
            const QByteArray encoded = QByteArray::fromStdString(line.substr(5));
            // Decoding stays in bytes: %FF becomes the single byte 0xff, which a detour through
            // QString would lose.
            record.path = QByteArray::fromPercentEncoding(encoded).toStdString();
        } else if (line.rfind("DeletionDate=", 0) == 0) {
            record.date = line.substr(13);
        }
    }
    return record;
}

/// The local time as a record writes it, for `when`.
std::string localStamp(std::time_t when)
{
    std::tm local {};
    ::localtime_r(&when, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// Checks that `date` is a well-formed local time between `before` and `after`.
void expectDeletionDate(const std::string& date, std::time_t before, std::time_t after)
{
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"))) << date;
    // The stamps compare as text: same width, most significant field first.
    EXPECT_GE(date, localStamp(before));
    // Both bounds are inclusive because stamps hold whole seconds: a quick move has the same text
    // as the times taken before and after it.
    EXPECT_LE(date, localStamp(after));
}

/// A private home whose data folder does not exist yet: the home trash is made on first use.
class TrashTest : public ::testing::Test {
protected:
    TrashTest()
    {
        m_environment.set("HOME", m_home.root());
        m_environment.set("XDG_DATA_HOME", m_home.path("data"));
    }

    std::string trash(const std::string& relative) const { return m_home.path("data/Trash/" + relative); }

    TempTree m_home;
    ScopedEnvironment m_environment;
};

TEST_F(TrashTest, ANameThatIsNotUtf8GoesToTheHomeTrashWithItsBytesAndARecordOfWhereItWas)
{
    TempTree tree { ContentItem(kBadFile, "file bytes"), FolderItem(kBadFolder),
        ContentItem(kBadFolder + "/inner\x80.txt", "inner bytes") };
    struct Case {
        std::string name;
        bool folder;
    };
    for (const Case& c : { Case { kBadFile, false }, Case { kBadFolder, true } }) {
        SCOPED_TRACE(c.folder ? "folder" : "file");
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(MoveToTrashByBytes(tree.path(c.name)));
        const std::time_t after = std::time(nullptr);

        EXPECT_FALSE(present(tree.path(c.name)));
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(trash("files/" + c.name)));
            EXPECT_EQ(readBytes(trash("files/" + c.name + "/inner\x80.txt")), "inner bytes");
        } else {
            EXPECT_EQ(readBytes(trash("files/" + c.name)), "file bytes");
        }
        const std::optional<TrashRecord> record = readRecord(trash("info/" + c.name + ".trashinfo"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->header, "[Trash Info]");
        // A record in the home trash holds the full path, unlike one in a top folder's trash,
        // which is relative to that folder.
        EXPECT_EQ(record->path, tree.path(c.name));
        expectDeletionDate(record->date, before, after);
    }
    // The trash made on first use is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(trash("files").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, BothKindsOfNameEndInTheHomeTrashMadeOnFirstUseAndNeverInTheWorkingFolder)
{
    // A UTF-8 name goes the desktop toolkit's way, any other byte for byte; both land in the same trash, which
    // does not exist yet (no data folder either).
    TempTree work;
    // The working folder is an empty tree, so an entry that landed under a relative path by
    // mistake would show in the last check. Declared after the tree it stands in, it is destroyed
    // before that tree.
    ScopedWorkingFolder inWork(work.root());
    TempTree tree { ContentItem("plain.txt", "plain"), ContentItem(kBadFile, "bad") };
    // plain.txt comes first and is the one that finds no trash; the second name must end up in the
    // trash made for it.
    for (const std::string& name : { std::string("plain.txt"), kBadFile }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(MoveToTrash(tree.path(name)));
        EXPECT_FALSE(present(tree.path(name)));
        EXPECT_TRUE(present(trash("files/" + name)));
        const std::optional<TrashRecord> record = readRecord(trash("info/" + name + ".trashinfo"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path, tree.path(name));
    }
    EXPECT_TRUE(namesIn(work.root()).empty());
}

TEST_F(TrashTest, AHomeTrashThatCannotBeMadeFailsForBothKindsOfName)
{
    TempTree work;
    ScopedWorkingFolder inWork(work.root());
    // A file where the home trash should be.
    m_home.add(ContentItem("data/Trash", "not a folder"));
    TempTree tree { ContentItem("plain.txt", "plain"), ContentItem(kBadFile, "bad") };
    for (const std::string& name : { std::string("plain.txt"), kBadFile }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MoveToTrash(tree.path(name)));
        EXPECT_TRUE(present(tree.path(name)));
    }
    EXPECT_EQ(readBytes(m_home.path("data/Trash")), "not a folder");
    EXPECT_TRUE(namesIn(work.root()).empty());
}

TEST_F(TrashTest, ATakenNameGetsTheFirstFreeNumberAndNothingInTheTrashIsReplaced)
{
    // The names work out as follows: the first file keeps its name and the second gets .2; .3 is
    // occupied in files/ by the stray, so the third gets .4.
    TempTree tree { ContentItem(kBadFile, "first") };
    ASSERT_TRUE(MoveToTrashByBytes(tree.path(kBadFile)));
    tree.add(ContentItem(kBadFile, "second"));
    ASSERT_TRUE(MoveToTrashByBytes(tree.path(kBadFile)));
    // A name taken in files/ with no record (left behind by some other program) is not taken over either.
    writeBytes(trash("files/" + kBadFile + ".3"), "stray");
    tree.add(ContentItem(kBadFile, "third"));
    ASSERT_TRUE(MoveToTrashByBytes(tree.path(kBadFile)));

    EXPECT_EQ(readBytes(trash("files/" + kBadFile)), "first");
    EXPECT_EQ(readBytes(trash("files/" + kBadFile + ".2")), "second");
    EXPECT_EQ(readBytes(trash("files/" + kBadFile + ".3")), "stray");
    EXPECT_EQ(readBytes(trash("files/" + kBadFile + ".4")), "third");
    // There is no record for .3: a number that turns out to be taken in files/ must not leave a
    // record behind, or the stray would seem to come from this path.
    EXPECT_EQ(namesIn(trash("info")),
        (std::set<std::string> { kBadFile + ".trashinfo", kBadFile + ".2.trashinfo", kBadFile + ".4.trashinfo" }));
    for (const std::string& suffix : { std::string(), std::string(".2"), std::string(".4") }) {
        const std::optional<TrashRecord> record = readRecord(trash("info/" + kBadFile + suffix + ".trashinfo"));
        ASSERT_TRUE(record) << suffix;
        EXPECT_EQ(record->path, tree.path(kBadFile)) << suffix;
    }
}

TEST_F(TrashTest, ALinkGoesItselfAndWhatItPointsToStays)
{
    TempTree tree { FolderItem("target"), ContentItem("target/kept.txt", "kept"), LinkItem("link\xff", "target") };
    // Following the link would move the target folder with its file; moving the entry itself
    // leaves both alone.
    ASSERT_TRUE(MoveToTrashByBytes(tree.path("link\xff")));
    EXPECT_FALSE(present(tree.path("link\xff")));
    EXPECT_TRUE(std::filesystem::is_symlink(trash("files/link\xff")));
    EXPECT_EQ(readBytes(tree.path("target/kept.txt")), "kept");
    EXPECT_EQ(namesIn(trash("files")), std::set<std::string> { "link\xff" });
}

TEST_F(TrashTest, ATrashThatCannotTakeTheEntryFailsAndLeavesItWhereItWas)
{
    TempTree tree { ContentItem(kBadFile, "stays") };
    // A file where the trash's files folder should be.
    m_home.add(ContentItem("data/Trash/files", "not a folder"));
    // The info folder is usable, so a record could be written before the move fails; the last
    // check wants none left over.
    m_home.add(FolderItem("data/Trash/info"));
    EXPECT_FALSE(MoveToTrashByBytes(tree.path(kBadFile)));
    EXPECT_EQ(readBytes(tree.path(kBadFile)), "stays");
    EXPECT_TRUE(namesIn(trash("info")).empty());
}

TEST_F(TrashTest, AFolderHoldingTheTrashCannotGoIntoItAndItsRecordIsRemovedAgain)
{
    // The record is made first; the rename into the folder itself fails.
    m_home.add(FolderItem("data/Trash/files"));
    m_home.add(FolderItem("data/Trash/info"));
    m_home.add(ContentItem("data/kept\xff.txt", "kept"));
    // The destination would be under data/Trash/files, inside the very folder being moved, which
    // rename refuses.
    EXPECT_FALSE(MoveToTrashByBytes(m_home.path("data")));
    EXPECT_EQ(readBytes(m_home.path("data/kept\xff.txt")), "kept");
    EXPECT_TRUE(namesIn(trash("info")).empty());
    EXPECT_TRUE(namesIn(trash("files")).empty());
}

TEST_F(TrashTest, AMissingEntryFails)
{
    TempTree tree;
    EXPECT_FALSE(MoveToTrashByBytes(tree.path(kBadFile)));
    EXPECT_FALSE(MoveToTrashByBytes(tree.path("gone/" + kBadFile)));
    EXPECT_TRUE(namesIn(trash("info")).empty());
}

TEST_F(TrashTest, AnEntryOnAnotherDeviceGoesToTheTrashOfItsTopFolder)
{
    // A tmpfs the user may write in, if the machine has one.
    const std::string shm = "/dev/shm";
    struct stat shmStatus {};
    if (::stat(shm.c_str(), &shmStatus) != 0 || !S_ISDIR(shmStatus.st_mode) || ::access(shm.c_str(), W_OK | X_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm";
    struct stat homeStatus {};
    ASSERT_EQ(::stat(m_home.root().c_str(), &homeStatus), 0);
    if (homeStatus.st_dev == shmStatus.st_dev)
        GTEST_SKIP() << "/dev/shm is on the home trash's device";
    // /dev/shm must be the top folder of its file system for the trash to be found there.
    struct stat parentStatus {};
    ASSERT_EQ(::stat("/dev", &parentStatus), 0);
    if (parentStatus.st_dev == shmStatus.st_dev)
        GTEST_SKIP() << "/dev/shm is not a mount point";

    // An optional lets the tree be built while TMPDIR is changed and still outlive that inner
    // scope.
    std::optional<TempTree> tree;
    {
        ScopedEnvironment temporary;
        temporary.set("TMPDIR", shm);
        tree.emplace(std::initializer_list<TreeItem> { ContentItem(kBadFile, "on tmpfs") });
    }
    const std::string trashFolder = shm + "/.Trash-" + std::to_string(::getuid());
    // Noted before the move, so that the cleanup tries to take away the trash folders when they
    // were not there before and leaves them otherwise.
    const bool trashExisted = present(trashFolder);
    // The length of "/dev/shm" plus one for the slash is cut off, since the record is relative to
    // the top folder: a root of /dev/shm/abc leaves "abc".
    const std::string folderName = tree->root().substr(shm.size() + 1);
    std::string trashName = kBadFile;
    bool moved = MoveToTrashByBytes(tree->path(kBadFile));
    // Another run may have left an entry of that name: find ours by its record.
    std::optional<TrashRecord> record;
    for (const std::string& name : namesIn(trashFolder + "/info")) {
        const std::optional<TrashRecord> candidate = readRecord(trashFolder + "/info/" + name);
        if (candidate && candidate->path == folderName + "/" + kBadFile) {
            record = candidate;
            // A record's name minus its suffix is the entry's name in files/, which carries a
            // number such as .2 when the plain name was taken.
            trashName = name.substr(0, name.size() - std::string(".trashinfo").size());
        }
    }
    const std::string trashedFile = trashFolder + "/files/" + trashName;
    const std::string trashedBytes = readBytes(trashedFile);
    struct stat trashStatus {};
    const bool trashRead = ::lstat(trashFolder.c_str(), &trashStatus) == 0;
    // Leave /dev/shm as it was, whatever the checks below say.
    ::unlink(trashedFile.c_str());
    ::unlink((trashFolder + "/info/" + trashName + ".trashinfo").c_str());
    // rmdir removes a folder only when it is empty, so entries put there by another run in the
    // meantime are kept.
    if (!trashExisted) {
        ::rmdir((trashFolder + "/files").c_str());
        ::rmdir((trashFolder + "/info").c_str());
        ::rmdir(trashFolder.c_str());
    }

    // The checks wait until here because a failed ASSERT leaves the function at once and would
    // skip the cleanup.
    ASSERT_TRUE(moved);
    EXPECT_FALSE(present(tree->path(kBadFile)));
    EXPECT_EQ(trashedBytes, "on tmpfs");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->header, "[Trash Info]");
    EXPECT_TRUE(std::regex_match(record->date, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"))) << record->date;
    ASSERT_TRUE(trashRead);
    EXPECT_TRUE(S_ISDIR(trashStatus.st_mode));
    EXPECT_EQ(trashStatus.st_uid, ::getuid());
    // Nothing went to the home trash.
    EXPECT_FALSE(present(trash("files")));
}

TEST(TopDirectoryTrashTest, TheSharedTrashCountsOnlyAsARealStickyFolderAndTheUsersOwnIsMadePrivate)
{
    const std::string uid = std::to_string(::getuid());
    TreeItem sticky = FolderItem(".Trash");
    // Open to everyone but with the sticky bit, under which ordinary users cannot remove each
    // other's entries; the 0777 folder below lacks that bit.
    sticky.mode = 01777;
    TreeItem plain = FolderItem(".Trash");
    plain.mode = 0777;
    TreeItem elsewhere = FolderItem("elsewhere");
    elsewhere.mode = 01777;
    struct Case {
        const char* what;
        std::vector<TreeItem> items;
        std::optional<std::string> expected; // relative to the top folder
    };
    // An unusable shared trash falls back to .Trash- plus the user number, but when that one is
    // itself a link or a file there is nothing further to try and the result is nullopt. Items are
    // added in the order written, so .Trash exists before the link inside it.
    const std::vector<Case> cases {
        { "no trash yet", {}, ".Trash-" + uid },
        { "a sticky shared trash", { sticky }, ".Trash/" + uid },
        { "a shared trash without the sticky bit", { plain }, ".Trash-" + uid },
        { "a shared trash that is a link to a sticky folder", { elsewhere, LinkItem(".Trash", "elsewhere") },
            ".Trash-" + uid },
        { "the user's trash is a link", { FolderItem("elsewhere"), LinkItem(".Trash-" + uid, "elsewhere") },
            std::nullopt },
        { "the user's trash is a file", { FileItem(".Trash-" + uid) }, std::nullopt },
        { "a sticky shared trash whose user folder is a link",
            { sticky, FolderItem("elsewhere"), LinkItem(".Trash/" + uid, "../elsewhere") }, ".Trash-" + uid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree top;
        for (const TreeItem& item : c.items)
            top.add(item);
        const std::optional<std::string> found = TopDirectoryTrash(top.root());
        if (!c.expected) {
            // The message dereferences the result only when the check fails, which is when it
            // holds a value.
            EXPECT_FALSE(found) << *found;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, top.path(*c.expected));
        struct stat st {};
        ASSERT_EQ(::lstat(found->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
}

TEST(TrashInfoPathTest, EveryByteButTheUnreservedOnesIsPercentEncoded)
{
    struct Case {
        std::string path;
        std::string encoded;
    };
    // Letters, '-', '_', '.', '~' and the slash stay as they are; the other bytes here become '%'
    // and two upper-case hex digits. In "/a b/c%d" the blank is byte 0x20 and gives %20, and the
    // percent sign, 0x25, gives %25. A character of two UTF-8 bytes gives two escapes.
    const std::vector<Case> cases {
        { "/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e" },
        { "/a b/c%d", "/a%20b/c%25d" },
        { "rel/\xc3\xbc.txt", "rel/%C3%BC.txt" },
        { "/bad\xfftrash.txt", "/bad%FFtrash.txt" },
        { "/nl\ntab\t", "/nl%0Atab%09" },
        { "/+=&?#[]", "/%2B%3D%26%3F%23%5B%5D" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrashInfoPath(c.path), c.encoded);
        // The same decoding as in readRecord must give back the original bytes, so the encoding
        // loses nothing.
        EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray::fromStdString(c.encoded)).toStdString(), c.path);
    }
}

} // namespace
} // namespace kelvane
