#include "ui/search_texts.h"

namespace kelvane {

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// Folds to upper case: 'a' (97) becomes 'A' (65), while 'é' stays distinct from 'É'.
char16_t foldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    // For all-blank text `first` has already reached the end, so this loop stops at once and the
    // result is empty.
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool SameTextAscii(const QString& a, const QString& b)
{
    // The loop indexes `b` by the length of `a`, so the sizes must match first.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a.at(i).unicode()) != foldAscii(b.at(i).unicode()))
            return false;
    }
    return true;
}

QString FoundText(std::size_t resultCount, bool stopped)
{
    QString text = QStringLiteral("   ") + QString::number(resultCount) + QStringLiteral(" - found");
    if (stopped)
        text += QStringLiteral(" - STOPED");
    return text;
}

QString ElapsedTimeText(std::int64_t elapsedMilliseconds)
{
    // For example, 3725045 ms gives 45 ms, 3725 % 60 = 5 s and 62 % 60 = 2 min, shown as "2:5:45".
    const std::int64_t milliseconds = elapsedMilliseconds % 1000;
    const std::int64_t seconds = (elapsedMilliseconds / 1000) % 60;
    const std::int64_t minutes = (elapsedMilliseconds / 60000) % 60;
    return QStringLiteral("Time: ") + QString::number(minutes) + QLatin1Char(':') + QString::number(seconds)
        + QLatin1Char(':') + QString::number(milliseconds) + QStringLiteral(" (m.s.ms)");
}

} // namespace kelvane
