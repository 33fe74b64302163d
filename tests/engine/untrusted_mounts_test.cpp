// The mounts whose folder times are not trusted: named by the user (a folder naming the mount that holds it) or
// untrusted by their type, read from the text of a mount table.
#include "engine/untrusted_mounts.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_access.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

/// One mountinfo line; `point` as the kernel writes it (blanks as \040).
std::string mount(int id, int parent, const std::string& device, const std::string& point,
    const std::string& type = "ext4", const std::string& source = "/dev/sda1")
{
    return std::to_string(id) + " " + std::to_string(parent) + " " + device + " / " + point
        + " rw,relatime shared:" + std::to_string(id) + " - " + type + " " + source + " rw\n";
}

TEST(SplitUntrustedMountsTest, NamesAreTheTrimmedRunsBetweenSemicolonsTakenAsWritten)
{
    struct Case {
        const char* list;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases {
        { "", {} },
        { " ; ;", {} },
        { "/mnt/nas", { "/mnt/nas" } },
        { " /mnt/nas ;\t/media/phone;", { "/mnt/nas", "/media/phone" } },
        { "/mnt/my disk;;/srv", { "/mnt/my disk", "/srv" } },
        // No pattern, no home folder, no variable: a name is a path as it stands.
        { "/mnt/*;~/cloud;$HOME/x", { "/mnt/*", "~/cloud", "$HOME/x" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitUntrustedMounts(c.list), c.names) << c.list;
}

TEST(MountHoldingTest, TheFolderNamesTheMountItsLookupEndsOn)
{
    const std::string desktop = mount(20, 1, "8:2", "/") + mount(21, 20, "8:3", "/home")
        + mount(22, 20, "0:40", "/mnt/nas", "nfs4", "server:/export") + mount(23, 22, "0:41", "/mnt/nas/inner")
        + mount(24, 20, "8:17", "/media/my\\040stick", "vfat", "/dev/sdb1");
    struct Case {
        const char* what;
        std::string mountInfo;
        const char* folder;
        std::optional<TMountHolding> expected;
    };
    const std::vector<Case> cases {
        { "the root", desktop, "/", TMountHolding { "/", makedev(8, 2) } },
        { "a folder on the root", desktop, "/usr/share", TMountHolding { "/", makedev(8, 2) } },
        { "a mount point itself", desktop, "/home", TMountHolding { "/home", makedev(8, 3) } },
        { "with a trailing slash", desktop, "/home/", TMountHolding { "/home", makedev(8, 3) } },
        { "a folder below a mount point", desktop, "/home/user/Documents", TMountHolding { "/home", makedev(8, 3) } },
        { "a name that only begins like a mount point", desktop, "/homework", TMountHolding { "/", makedev(8, 2) } },
        { "a mount inside a mount", desktop, "/mnt/nas/inner/x", TMountHolding { "/mnt/nas/inner", makedev(0, 41) } },
        { "beside the inner mount", desktop, "/mnt/nas/other", TMountHolding { "/mnt/nas", makedev(0, 40) } },
        { "a blank in the mount point", desktop, "/media/my stick/photos",
            TMountHolding { "/media/my stick", makedev(8, 17) } },
        // Mounted again on /mnt/nas: the new mount hides the old one and the inner mount that was on it.
        { "a mount over another", desktop + mount(30, 22, "0:50", "/mnt/nas"), "/mnt/nas/inner/x",
            TMountHolding { "/mnt/nas", makedev(0, 50) } },
        { "a mount over the root", desktop + mount(31, 20, "0:51", "/"), "/home/user",
            TMountHolding { "/", makedev(0, 51) } },
        // The order of the lines does not decide, the parents do.
        { "children listed before their parent", mount(23, 22, "0:41", "/mnt/nas/inner") + desktop, "/mnt/nas/inner",
            TMountHolding { "/mnt/nas/inner", makedev(0, 41) } },
        { "malformed lines are skipped",
            "garbage\n21 20 8:x /home rw - ext4 /dev/sda3 rw\n22 20 8:3 /\n"
                + desktop.substr(0, desktop.find('\n') + 1),
            "/home/user", TMountHolding { "/", makedev(8, 2) } },
        { "a table without a root", mount(21, 20, "8:3", "/home"), "/home", std::nullopt },
        { "an empty table", "", "/home", std::nullopt },
        { "a relative folder", desktop, "home/user", std::nullopt },
        { "a mount over a mount inside the root",
            mount(20, 99, "8:2", "/") + mount(21, 20, "8:3", "/a") + mount(22, 21, "8:4", "/a"), "/a/b",
            TMountHolding { "/a", makedev(8, 4) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TMountHolding> got = MountHolding(c.mountInfo, c.folder);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->MountPoint, c.expected->MountPoint);
            EXPECT_EQ(got->Device, c.expected->Device);
        }
    }
}

// A mount table whose mount on the test's own folder stands for the real one: its device is one no file system
// of this machine has.
class NamedMountsTest : public ::testing::Test {
protected:
    NamedMountsTest()
    {
        m_tree.add(testing::FolderItem("sub/"));
        m_tree.add(testing::FolderItem("sub/deeper/"));
        m_tree.add(testing::FileItem("file.txt", 3));
        m_root = fs::canonical(m_tree.root()).string();
        m_table = mount(20, 1, "8:2", "/") + mount(21, 20, "250:7", m_root)
            + mount(22, 20, "0:60", "/mnt/ssh", "fuse.sshfs", "user@host:/home")
            + mount(23, 20, "0:61", "/mnt/share", "nfs4", "server:/export") + mount(24, 20, "8:5", "/data");
    }

    static bool untrusted(const TVirtualFileSystems& fs, unsigned major, unsigned minor)
    {
        return fs.UntrustedTimes(makedev(major, minor));
    }

    TempTree m_tree;
    std::string m_root;
    std::string m_table;
};

TEST_F(NamedMountsTest, ANamedFolderMakesTheWholeMountHoldingItUntrusted)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool ownMount;
    };
    const std::vector<Case> cases {
        { "nothing named", {}, false },
        { "the mount point", { m_root }, true },
        { "a folder deep below it", { m_root + "/sub/deeper" }, true },
        { "through a relative path with '..'", { fs::relative(m_root + "/sub", fs::current_path()).string() + "/.." },
            true },
        { "a folder that does not exist, then one that does", { m_root + "/gone", m_root + "/sub" }, true },
        { "only a folder that does not exist", { m_root + "/gone" }, false },
        { "a file, which names no mount", { m_root + "/file.txt" }, false },
        { "a pattern, taken literally", { m_root + "/s*" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TVirtualFileSystems fs = TVirtualFileSystems::FromMountInfo(m_table, c.names);
        EXPECT_EQ(untrusted(fs, 250, 7), c.ownMount);
        // Untrusted by type whatever is named; the other mounts stay trusted.
        EXPECT_TRUE(untrusted(fs, 0, 60));
        EXPECT_TRUE(untrusted(fs, 0, 61));
        EXPECT_FALSE(untrusted(fs, 8, 2));
        EXPECT_FALSE(untrusted(fs, 8, 5));
    }
}

TEST_F(NamedMountsTest, EachNameSaysWhatItStandsFor)
{
    struct stat status { };
    ASSERT_EQ(::stat(m_root.c_str(), &status), 0);
    const std::vector<TUntrustedMount> mounts
        = ResolveUntrustedMounts(m_table, { m_root + "/sub", m_root + "/gone", m_root + "/file.txt" });
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].Name, m_root + "/sub");
    EXPECT_EQ(mounts[0].Result, TUntrustedMount::Outcome::Found);
    EXPECT_EQ(mounts[0].Mount.MountPoint, m_root);
    // The table's device, and the folder's own, which this table does not show.
    EXPECT_EQ(mounts[0].Devices, (std::vector<dev_t> { makedev(250, 7), status.st_dev }));
    EXPECT_EQ(mounts[1].Result, TUntrustedMount::Outcome::NotFound);
    EXPECT_TRUE(mounts[1].Devices.empty());
    EXPECT_EQ(mounts[2].Result, TUntrustedMount::Outcome::NotAFolder);
    EXPECT_TRUE(mounts[2].Devices.empty());

    // Against this machine's own table, the folder stands for the device it lies on.
    const std::vector<TUntrustedMount> real = ResolveUntrustedMounts(ReadMountTable(), { m_root + "/sub" });
    ASSERT_EQ(real.size(), 1u);
    ASSERT_EQ(real[0].Result, TUntrustedMount::Outcome::Found);
    EXPECT_FALSE(real[0].Mount.MountPoint.empty());
    EXPECT_NE(std::find(real[0].Devices.begin(), real[0].Devices.end(), status.st_dev), real[0].Devices.end())
        << real[0].Mount.MountPoint;
    EXPECT_TRUE(TVirtualFileSystems::FromMountTable({ m_root }).UntrustedTimes(status.st_dev));
}

} // namespace
} // namespace kelvane
