#include "grid/preview_text.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <QFont>

#include "gui_app.h"

namespace kelvane {
namespace {

TEST(GridPreview, APreviewIsDrawnOnOneLine)
{
    EXPECT_EQ(OneLinePreview(QStringLiteral("first line\nthe Stra\u00DFe\tis\r\nlong")),
        QStringLiteral("first line the Stra\u00DFe is  long"));
    EXPECT_EQ(OneLinePreview(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(OneLinePreview(QStringLiteral("a\u2028b\u2029c")), QStringLiteral("a b c"));
    // The page break after each page of a PDF's text, and a vertical tab.
    EXPECT_EQ(OneLinePreview(QStringLiteral("end of page one\fpage two\vend")),
        QStringLiteral("end of page one page two end"));
}

TEST(GridPreview, AHitInBytesOfThePreviewIsFoundInItsCellText)
{
    const struct {
        const char* what;
        std::string_view utf8;
        std::size_t start;
        std::size_t length;
        Utf16Range range;
    } cases[] = {
        { "ASCII", "hello world", 6, 5, { 6, 5 } },
        { "after a two-byte character", "Straße hit", 8, 3, { 7, 3 } },
        { "holding a two-byte character", "die Straße ist", 4, 7, { 4, 6 } },
        { "after a character outside the BMP", "😀 hit", 5, 3, { 3, 3 } },
        { "holding one", "a😀b", 1, 4, { 1, 2 } },
        { "at the very start", "hit there", 0, 3, { 0, 3 } },
        { "empty", "abc", 1, 0, { 1, 0 } },
        { "running past the text", "abc", 2, 10, { 2, 1 } },
        { "starting past the text", "abc", 5, 1, { 3, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16RangeOfUtf8(c.utf8, c.start, c.length), c.range) << c.what;

    // Invalid bytes before the hit: whatever the conversion puts there, the range is the hit's in the cell's text.
    for (const std::string_view utf8 : { std::string_view("\xFF\xFE hit!"), std::string_view("\xE2\x82 hit!"),
             std::string_view("\xF0\x9F\x98 hit!"), std::string_view("\xC3\x28 hit!") }) {
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        const Utf16Range range = Utf16RangeOfUtf8(utf8, utf8.find("hit"), 3);
        EXPECT_EQ(text.mid(range.start, range.length), QStringLiteral("hit")) << text.toStdString();
    }
}

TEST(GridPreview, APreviewTooLongForItsCellIsDrawnWithItsHitInTheMiddle)
{
    // Fonts are measured through the application.
    testing::EnsureApplication();
    QFont font;
    font.setPointSize(9);
    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    const QString line = QString(40, u'a') + QStringLiteral("0123456789abcdefghijStra\u00DFe and more text after it")
        + QString(60, u'z');
    const qsizetype at = line.indexOf(QStringLiteral("Stra\u00DFe"));
    const qsizetype hitLength = 6;
    const Utf16Range hit { at, hitLength };
    auto widthOf = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const int wide = widthOf(line) + 1;
    const int justHit = widthOf(line.left(at + hitLength) + ellipsis);
    const struct {
        const char* what;
        Utf16Range hit;
        int width;
        QString drawn;
    } cases[] = {
        { "the whole line fits", hit, wide, line },
        { "the hit fits from the start", hit, justHit, line },
        { "a hit wider than the cell", hit, 3, ellipsis + line.mid(at) },
        { "no hit (no text search)", {}, 20, line },
        { "a hit the preview does not reach", { at, 0 }, 20, line },
        { "a range past the line", { line.size() + 5, 3 }, 20, line },
        { "no room at all", hit, 0, line },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewAroundHit(line, c.hit, metrics, c.width).toStdString(), c.drawn.toStdString()) << c.what;

    // Too narrow for the text before the hit: the text drawn starts where the hit's middle meets the cell's, give
    // or take the one character that would pass it.
    int widestCharacter = widthOf(ellipsis);
    for (const QChar c : line)
        widestCharacter = std::max(widestCharacter, widthOf(QString(c)));
    for (const Utf16Range shown : { hit, Utf16Range { at, 1 } }) {
        const int hitWidth = widthOf(line.mid(shown.start, shown.length));
        const int fromTheStart = widthOf(line.left(at + shown.length) + ellipsis);
        for (int width = widthOf(ellipsis + line.mid(at, shown.length)) + 2 * widestCharacter; width < fromTheStart;
             width += 7) {
            const QString drawn = PreviewAroundHit(line, shown, metrics, width);
            SCOPED_TRACE(std::to_string(width) + " " + drawn.toStdString());
            ASSERT_TRUE(drawn.startsWith(ellipsis));
            ASSERT_TRUE(line.endsWith(drawn.mid(1)));
            const qsizetype hitInDrawn = at - (line.size() - (drawn.size() - 1)) + 1;
            ASSERT_GE(hitInDrawn, 1);
            const int middle = widthOf(drawn.left(hitInDrawn)) + hitWidth / 2;
            EXPECT_LE(std::abs(middle - width / 2), widestCharacter);
        }
    }

    // A hit at the end of the line needs no ellipsis after it; a character outside the BMP is never split (here
    // the twelfth character before the hit is the second half of one).
    const QString emoji = QStringLiteral("bbbbbbbb\U0001F600") + QString(11, u'c') + QStringLiteral("END");
    const qsizetype end = emoji.indexOf(QStringLiteral("END"));
    ASSERT_TRUE(emoji.at(end - 12).isLowSurrogate());
    const QString drawn = PreviewAroundHit(emoji, { end, 3 }, metrics, widthOf(ellipsis + emoji.mid(8)));
    EXPECT_EQ(drawn.toStdString(), (ellipsis + emoji.mid(8)).toStdString());
}

TEST(GridPreview, AQuerysHitsFollowThePreviewIntoTheTextItsCellDraws)
{
    const QString line = QStringLiteral("0123456789abcdefghij");
    const QString ellipsis(QChar(0x2026));
    const std::vector<Utf16Range> hits { { 2, 3 }, { 12, 4 }, { 18, 5 } };
    struct Case {
        const char* what;
        QString shown;
        std::vector<Utf16Range> expected;
    };
    const std::vector<Case> cases {
        { "the whole line", line, { { 2, 3 }, { 12, 4 }, { 18, 2 } } },
        // The line from unit 10 on after an ellipsis: the first hit is gone, the others move 9 units left.
        { "the line's end", ellipsis + line.mid(10), { { 3, 4 }, { 9, 2 } } },
        // From unit 3: the first hit's first unit is cut off.
        { "from inside a hit", ellipsis + line.mid(3), { { 1, 2 }, { 10, 4 }, { 16, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RangesInShownPreview(line, c.shown, hits), c.expected);
    }
}

} // namespace
} // namespace kelvane
