#pragma once

#include <map>
#include <string>

#include "lnk_writer.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::testing {

/// One folder of shortcuts and other entries, and the folder their targets lie in, with what 'View target' mode
/// must show for each entry. The engine, the command line and the window run the same table.
class TargetCases {
public:
    /// What the target columns show for an entry: the target, whether it exists, the size cell.
    struct Row {
        std::string target;
        std::string exists;
        std::string size;
        bool operator==(const Row&) const = default;
    };

    TargetCases()
    {
        m_links.add(ContentItem("report.lnk", ShellLinkBytes(m_targets.path("report.bin"))));
        m_links.add(ContentItem("gone.lnk", ShellLinkBytes(m_targets.path("deleted.bin"))));
        m_links.add(ContentItem("dir.LNK", ShellLinkBytes(m_targets.path("folder"))));
        m_links.add(ContentItem("virtual.lnk", ShellLinkBytes("")));
        m_links.add(ContentItem("broken.lnk", "not a link at all"));
        m_links.add(ContentItem("site.URL", "[InternetShortcut]\nURL=https://example.org/\n"));
        m_links.add(ContentItem("app.desktop",
            "[Desktop Entry]\nType=Application\nExec=\"" + m_targets.path("report.bin") + "\" %f\n"));
        m_links.add(ContentItem("file.desktop",
            "[Desktop Entry]\nType=Link\nURL=file://" + m_targets.path("folder") + "\n"));
        m_links.add(ContentItem("web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/w\n"));
        m_links.add(ContentItem("notes.txt", "text"));
        m_links.add(FolderItem("sub"));
    }

    /// The folder to search.
    const TempTree& links() const { return m_links; }

    /// Every entry of links() by its whole name, with what it must show. With `excludeDirTargets` the shortcuts
    /// to existing folders are not listed at all.
    std::map<std::string, Row> expected(bool excludeDirTargets) const
    {
        std::map<std::string, Row> rows {
            { "report.lnk", { m_targets.path("report.bin"), "t", "2 048" } },
            { "gone.lnk", { m_targets.path("deleted.bin"), "false", "" } },
            { "dir.LNK", { m_targets.path("folder"), "t", "<Dir>" } },
            { "virtual.lnk", { "", "", "" } },
            { "broken.lnk", { "", "", "" } },
            { "site.URL", { "https://example.org/", "", "" } },
            { "app.desktop", { m_targets.path("report.bin"), "t", "2 048" } },
            { "file.desktop", { m_targets.path("folder"), "t", "<Dir>" } },
            { "web.desktop", { "https://example.org/w", "", "" } },
            { "notes.txt", { "<not shortcut>", "--", "--" } },
            { "sub", { "<not shortcut>", "--", "--" } },
        };
        if (excludeDirTargets) {
            rows.erase("dir.LNK");
            rows.erase("file.desktop");
        }
        return rows;
    }

private:
    TempTree m_targets { FileItem("report.bin", 2048), FolderItem("folder") };
    TempTree m_links;
};

} // namespace kelvane::testing
