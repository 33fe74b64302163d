#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collecting_sink.h"
#include "document_writer.h"
#include "extract/extract_document.h"

using kelvane::ExtractStatus;
using kelvane::extract::extractBytes;
using kelvane::extract::ExtractLimits;
using namespace kelvane::testing;

namespace {

struct Extracted {
    kelvane::extract::ExtractOutcome outcome;
    CollectingSink sink;
};

Extracted run(const std::string& data, const ExtractLimits& limits = {})
{
    Extracted result;
    result.outcome = extractBytes(data, result.sink, limits);
    return result;
}

struct DocumentCase {
    const char* name;
    std::string data;
    std::vector<std::string> words;
    std::vector<std::string> absent;
};

class DocumentText : public ::testing::TestWithParam<DocumentCase> { };

// Each format's own text comes out as the file's text (no member), with the words where a reader would see them
// and none of the markup or the parts that are no text.
TEST_P(DocumentText, GivesTheWordsOfTheDocument)
{
    const auto& item = GetParam();
    const Extracted result = run(item.data);
    ASSERT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
    ASSERT_EQ(result.sink.parts.size(), 1u);
    EXPECT_EQ(result.sink.parts[0].member, "");
    const std::string& text = result.sink.parts[0].text;
    for (const auto& word : item.words)
        EXPECT_NE(text.find(word), std::string::npos) << word << " not in: " << text;
    for (const auto& word : item.absent)
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in: " << text;
}

INSTANTIATE_TEST_SUITE_P(Formats, DocumentText,
    ::testing::Values(DocumentCase { "pdf", MakePdf({ "Invoice number 4711", "Second page zebra" }),
                          { "Invoice number 4711", "Second page zebra" }, { "Helvetica", "BT" } },
        DocumentCase { "docx", MakeDocx({ "Dear colleague", "Yours sincerely" }, "a comment quince"),
            { "Dear colleague\n", "Yours sincerely", "a comment quince" }, { "w:t", "Relationships" } },
        DocumentCase {
            "xlsx", MakeXlsx({ "Revenue", "Expenses" }, "12345.5"), { "Revenue", "Expenses", "12345.5" }, { "sst" } },
        DocumentCase { "pptx", MakePptx({ "Quarterly results", "Outlook" }, "speaker notes walrus"),
            { "Quarterly results", "Outlook", "speaker notes walrus" }, {} },
        DocumentCase { "odt",
            MakeOpenDocument("application/vnd.oasis.opendocument.text",
                "<office:text><text:h>Heading</text:h><text:p>Some<text:s/>words<text:tab/>here</text:p></"
                "office:text>"),
            { "Heading\n", "Some words\there" }, { "NotText" } },
        DocumentCase { "ods",
            MakeOpenDocument("application/vnd.oasis.opendocument.spreadsheet",
                "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>cellone</text:p>"
                "</table:table-cell><table:table-cell><text:p>celltwo</text:p></table:table-cell>"
                "</table:table-row></table:table></office:spreadsheet>"),
            { "cellone", "celltwo" }, {} },
        DocumentCase { "odp",
            MakeOpenDocument("application/vnd.oasis.opendocument.presentation",
                "<office:presentation><text:p>slide words</text:p></office:presentation>"),
            { "slide words" }, {} },
        DocumentCase { "epub", MakeEpub({ "Call me Ishmael&nbsp;now", "Chapter two text" }),
            { "Call me Ishmael", "Chapter two text" }, { "secret", "color" } },
        DocumentCase { "rtf",
            std::string("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red0;}"
                        "{\\*\\generator Writer;}{\\info{\\title Hidden title}}"
                        "\\f0 Caf\\'e9 au lait\\par second line \\u8364? euro\\tab tab}"),
            { "Caf\xC3\xA9 au lait\nsecond line \xE2\x82\xAC euro\ttab" }, { "Times", "Writer", "Hidden", "?" } }),
    [](const auto& info) { return std::string(info.param.name); });

struct RtfCase {
    const char* name;
    std::string rtf;
    std::string expected;
};

class RtfText : public ::testing::TestWithParam<RtfCase> { };

TEST_P(RtfText, DecodesEscapesAndSkipsDestinations)
{
    const Extracted result = run(GetParam().rtf);
    ASSERT_EQ(result.outcome.status, ExtractStatus::Ok);
    EXPECT_EQ(result.sink.allText(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtfText,
    ::testing::Values(
        RtfCase { "CodePage1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\xD0\x9F\xD1\x80\xD0\xB8" },
        RtfCase { "UnicodeFallbackCount", "{\\rtf1\\uc2\\u20013 xyZ}",
            "\xE4\xB8\xAD"
            "Z" },
        RtfCase { "NegativeUnicode", "{\\rtf1\\u-3913?}", "\xEF\x82\xB7" },
        RtfCase { "SurrogatePair", "{\\rtf1\\uc0\\u-10179\\u-8704 }", "\xF0\x9F\x98\x80" },
        RtfCase { "ShiftJisPair", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "\xE3\x81\x82" },
        RtfCase { "EscapedBraces", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d" },
        RtfCase { "StarredDestination", "{\\rtf1 keep{\\*\\unknown drop}this}", "keepthis" },
        RtfCase { "FieldResultKept", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}", "shown" },
        RtfCase { "UnbalancedGroups", "{\\rtf1 open {{{ words", "open  words" }),
    [](const auto& info) { return std::string(info.param.name); });

// Members of every container come out under their names, text as stored, so the search can name
// "archive.zip:dir/a.txt".
TEST(ArchiveMembers, EachContainerListsItsMembersWithTheirText)
{
    const Members members { { "dir/a.txt", "alpha words\n" }, { "b.md", "beta words\n" } };
    for (const auto format : { ArchiveFormat::Zip, ArchiveFormat::Tar, ArchiveFormat::TarGz, ArchiveFormat::TarBz2,
             ArchiveFormat::TarXz, ArchiveFormat::TarZstd, ArchiveFormat::SevenZip }) {
        SCOPED_TRACE(static_cast<int>(format));
        const Extracted result = run(MakeArchive(format, members));
        ASSERT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
        ASSERT_EQ(result.sink.parts.size(), 2u);
        ASSERT_NE(result.sink.find("dir/a.txt"), nullptr);
        EXPECT_EQ(result.sink.find("dir/a.txt")->text, "alpha words\n");
        ASSERT_NE(result.sink.find("b.md"), nullptr);
        EXPECT_EQ(result.sink.find("b.md")->text, "beta words\n");
    }
}

TEST(ArchiveMembers, DocumentsAndArchivesInsideAreReadUnderTheirPath)
{
    const std::string inner = MakeArchive(ArchiveFormat::TarGz, { { "deep/c.txt", "gamma inside tar" } });
    const std::string zip = MakeArchive(ArchiveFormat::Zip,
        { { "report.docx", MakeDocx({ "docx in a zip" }) }, { "old.tar.gz", inner },
            { "image.bin", std::string("\x89PNG\0\0\0", 7) } });
    const Extracted result = run(zip);
    ASSERT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
    ASSERT_NE(result.sink.find("report.docx"), nullptr);
    EXPECT_NE(result.sink.find("report.docx")->text.find("docx in a zip"), std::string::npos);
    ASSERT_NE(result.sink.find("old.tar.gz/deep/c.txt"), nullptr);
    EXPECT_EQ(result.sink.find("old.tar.gz/deep/c.txt")->text, "gamma inside tar");
    // A binary member is listed (its name can match) but gives no text.
    ASSERT_NE(result.sink.find("image.bin"), nullptr);
    EXPECT_EQ(result.sink.find("image.bin")->text, "");
    EXPECT_EQ(result.sink.find("image.bin")->status, ExtractStatus::Unsupported);
}

TEST(ArchiveMembers, AGzipFileIsOneMember)
{
    const Extracted result = run(MakeArchive(ArchiveFormat::Gzip, { { "notes.txt", "gzipped notes" } }));
    ASSERT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
    ASSERT_EQ(result.sink.parts.size(), 1u);
    EXPECT_EQ(result.sink.parts[0].text, "gzipped notes");
}

TEST(ArchiveMembers, EncryptedMembersAreReportedNotFailed)
{
    const std::string zip = MakeArchive(ArchiveFormat::Zip, { { "secret.txt", "hidden words" } }, "password");
    const Extracted result = run(zip);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
    ASSERT_NE(result.sink.find("secret.txt"), nullptr);
    EXPECT_EQ(result.sink.find("secret.txt")->status, ExtractStatus::Encrypted);
    EXPECT_EQ(result.sink.allText().find("hidden"), std::string::npos);
}

struct DamagedCase {
    const char* name;
    std::string data;
    ExtractStatus status;
};

class DamagedFiles : public ::testing::TestWithParam<DamagedCase> { };

TEST_P(DamagedFiles, AreReportedAsSuch)
{
    const Extracted result = run(GetParam().data);
    EXPECT_EQ(result.outcome.status, GetParam().status) << result.outcome.reason;
    EXPECT_FALSE(result.outcome.reason.empty());
}

const std::string kDocx = MakeDocx({ "some words to cut off in the middle of the file" });
std::string randomBytes(std::size_t size)
{
    std::mt19937 random(5);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

// A single compressed file has no member header after its data to tell that the data broke off.
const std::string kGzip = MakeArchive(ArchiveFormat::Gzip, { { "notes.txt", std::string(20000, 'n') + "end" } });

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFiles,
    ::testing::Values(DamagedCase { "TruncatedZip", kDocx.substr(0, kDocx.size() / 2), ExtractStatus::Damaged },
        DamagedCase { "TruncatedGzip", kGzip.substr(0, kGzip.size() / 2), ExtractStatus::Damaged },
        DamagedCase { "GzipHeaderThenNoise",
            std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "\x9c\x01\xf3 not a deflate stream \xff\xfe",
            ExtractStatus::Damaged },
        DamagedCase { "GzipMagicThenRandomBytes", "\x1f\x8b\x08" + randomBytes(2000), ExtractStatus::Damaged },
        DamagedCase { "GarbagePdf", "%PDF-1.4\n\x01\x02 not a pdf at all", ExtractStatus::Damaged },
        DamagedCase { "BrokenXml",
            MakeArchive(ArchiveFormat::Zip,
                { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", "<w:document><w:t>open" } }),
            ExtractStatus::Damaged },
        DamagedCase { "PlainText", "just text, not a document", ExtractStatus::Unsupported },
        DamagedCase { "Binary",
            std::string("\x7F"
                        "ELF\0\0\0",
                7),
            ExtractStatus::Unsupported }),
    [](const auto& info) { return std::string(info.param.name); });

// A document that declares entities is refused before any is expanded: a billion laughs gives no laughter.
TEST(EntityExpansion, DeclaredEntitiesAreNeverExpanded)
{
    std::string doctype = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    for (int level = 1; level < 10; ++level)
        doctype += "<!ENTITY lol" + std::to_string(level) + " \"" + std::string(10, '&') + "\">";
    std::string laughs = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int level = 1; level < 10; ++level) {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += "&" + previous + ";";
        previous = "lol" + std::to_string(level);
        laughs += "<!ENTITY " + previous + " \"" + refs + "\">";
    }
    laughs += "]><w:document><w:p><w:t>before &" + previous + "; after</w:t></w:p></w:document>";
    const std::string docx
        = MakeArchive(ArchiveFormat::Zip, { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", laughs } });
    const Extracted result = run(docx);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Damaged);
    EXPECT_NE(result.outcome.reason.find("entities"), std::string::npos) << result.outcome.reason;
    EXPECT_EQ(result.sink.allText().find("lol"), std::string::npos);
    EXPECT_LT(result.sink.total, 100u);
}

TEST(Limits, OutputIsCutAtTheLimit)
{
    ExtractLimits limits;
    limits.outputBytes = 1000;
    const Extracted result = run(
        MakeArchive(ArchiveFormat::Zip,
            { { "a.txt", std::string(800, 'a') }, { "b.txt", std::string(800, 'b') }, { "c.txt", "never reached" } }),
        limits);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Limit);
    EXPECT_EQ(result.sink.total, 1000u);
    EXPECT_EQ(result.sink.find("c.txt"), nullptr);
}

TEST(Limits, AHighRatioMemberStopsAtTheRatio)
{
    ExtractLimits limits;
    const std::size_t size = 32u << 20;
    const Extracted result = run(
        MakeArchive(ArchiveFormat::Zip, { { "bomb.txt", std::string(size, 'a') }, { "after.txt", "still read" } }),
        limits);
    ASSERT_NE(result.sink.find("bomb.txt"), nullptr);
    EXPECT_EQ(result.sink.find("bomb.txt")->status, ExtractStatus::Limit);
    EXPECT_NE(result.sink.find("bomb.txt")->reason.find("100:1"), std::string::npos);
    EXPECT_LT(result.sink.find("bomb.txt")->text.size(), size / 4);
}

TEST(Limits, NestedArchivesStopAtTheDepth)
{
    // 42.zip in small: each level holds four copies of the level below, the bottom a long run of one letter.
    std::string level = MakeArchive(ArchiveFormat::Zip, { { "bottom.txt", std::string(4u << 20, 'z') } });
    for (int depth = 0; depth < 5; ++depth)
        level = MakeArchive(
            ArchiveFormat::Zip, { { "a.zip", level }, { "b.zip", level }, { "c.zip", level }, { "d.zip", level } });
    const Extracted result = run(level);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Ok) << result.outcome.reason;
    bool stoppedAtDepth = false;
    for (const auto& part : result.sink.parts) {
        EXPECT_LE(std::count(part.member.begin(), part.member.end(), '/'), 3) << part.member;
        stoppedAtDepth |= part.status == ExtractStatus::Limit && part.reason.find("deep") != std::string::npos;
    }
    EXPECT_TRUE(stoppedAtDepth);
    EXPECT_EQ(result.sink.total, 0u);
}

TEST(Limits, BytesDecompressedPerArchiveAreBounded)
{
    ExtractLimits limits;
    limits.maxArchiveBytes = 2500;
    const Extracted result = run(MakeArchive(ArchiveFormat::TarGz,
                                     { { "a.txt", std::string(1000, 'a') }, { "b.txt", std::string(1000, 'b') },
                                         { "c.txt", std::string(1000, 'c') }, { "d.txt", "never read" } }),
        limits);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Limit);
    EXPECT_EQ(result.sink.find("d.txt"), nullptr);
    EXPECT_LE(result.sink.total, 2500u);
    ASSERT_NE(result.sink.find("c.txt"), nullptr);
    EXPECT_EQ(result.sink.find("c.txt")->status, ExtractStatus::Limit);
}

TEST(Limits, MemberCountIsBounded)
{
    ExtractLimits limits;
    limits.maxMembers = 10;
    Members many;
    for (int i = 0; i < 50; ++i)
        many.push_back({ "m" + std::to_string(i) + ".txt", "x" });
    const Extracted result = run(MakeArchive(ArchiveFormat::Tar, many), limits);
    EXPECT_EQ(result.outcome.status, ExtractStatus::Limit);
    EXPECT_EQ(result.sink.parts.size(), 10u);
}

} // namespace
