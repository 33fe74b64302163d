#include "ui/date_time_picker.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>

#include "engine/result_filters.h"

namespace kelvane {

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");
// When the system's short format lacks a field.
const QString kFallbackDateFormat = QStringLiteral("dd/MM/yyyy");

bool isDateLetter(QChar c)
{
    return c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y');
}

} // namespace

QString PickerDateFormat(const QString& systemShortFormat)
{
    const QString& system = systemShortFormat;
    QString format;
    qsizetype endOfLastField = -1;
    bool day = false, month = false, year = false;
    for (qsizetype i = 0; i < system.size();) {
        const QChar c = system.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text stays as it is, quotes included.
            qsizetype close = system.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                close = system.size() - 1;
            format += system.mid(i, close - i + 1);
            i = close + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < system.size() && system.at(i + run) == c)
            ++run;
        // Month names become numbers too: every field is typed as digits.
        if (c == QLatin1Char('d') && run <= 2)
            format += QStringLiteral("dd");
        else if (c == QLatin1Char('M'))
            format += QStringLiteral("MM");
        else if (c == QLatin1Char('y'))
            format += QStringLiteral("yyyy");
        else
            format += system.mid(i, run);
        if (isDateLetter(c)) {
            endOfLastField = format.size();
            day = day || c == QLatin1Char('d');
            month = month || c == QLatin1Char('M');
            year = year || c == QLatin1Char('y');
        }
        i += run;
    }
    if (!day || !month || !year)
        return kFallbackDateFormat;
    format.truncate(endOfLastField);
    return format;
}

QString PickerDateFormatFor(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return QStringLiteral("yyyy-MM-dd");
    return PickerDateFormat(locale.dateFormat(QLocale::ShortFormat));
}

QString DateOrderHint(const QString& format)
{
    QString shown;
    QStringList order;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('d')) {
            shown += QString(run, QLatin1Char('D'));
            order << QStringLiteral("day");
        } else if (c == QLatin1Char('M')) {
            shown += QString(run, QLatin1Char('M'));
            order << QStringLiteral("month");
        } else if (c == QLatin1Char('y')) {
            shown += QString(run, QLatin1Char('Y'));
            order << QStringLiteral("year");
        } else if (c != QLatin1Char('\'')) {
            shown += format.mid(i, run);
        }
        i += run;
    }
    return QStringLiteral("Date as %1 (%2)").arg(shown, order.join(QStringLiteral(", ")));
}

TZVDateTimePicker::TZVDateTimePicker(TDateTimeKind kind, QWidget* parent)
    : QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(0, 0)), parent)
    , m_kind(kind)
{
    if (kind == TDateTimeKind::dtkDate) {
        setDisplayFormat(PickerDateFormatFor(QLocale::system()));
        // The fields are all numbers: the hint says which one is the day.
        setToolTip(DateOrderHint(displayFormat()));
        lineEdit()->installEventFilter(this);
        setDateRange(MinDate(), MaxDate());
        setCalendarPopup(true);
        // A day picked in the calendar is a value even when it is the date the picker held while null.
        connect(calendarWidget(), &QCalendarWidget::clicked, this, [this] { leaveNull(); });
        connect(calendarWidget(), &QCalendarWidget::activated, this, [this] { leaveNull(); });
    } else {
        setDisplayFormat(kTimeFormat);
    }
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (m_null) {
            m_null = false;
            showValue();
        }
        Q_EMIT changed();
    });
}

void TZVDateTimePicker::setNull()
{
    if (m_null)
        return;
    m_null = true;
    showValue();
    Q_EMIT changed();
}

TDateTime TZVDateTimePicker::datePart() const
{
    if (m_null)
        return kNullDate;
    const QDate day = date();
    return EncodeDateTime(day.year(), day.month(), day.day(), 0, 0, 0, 0);
}

TDateTime TZVDateTimePicker::timePart() const
{
    if (m_null)
        return kNullDate;
    const QTime clock = time();
    // Day 0 plus the time: the fraction alone.
    return EncodeDateTime(1899, 12, 30, clock.hour(), clock.minute(), clock.second(), clock.msec());
}

void TZVDateTimePicker::setDatePart(const QDate& day)
{
    setValueLeavingNull(QDateTime(day, m_null ? QTime(0, 0) : time()));
}

void TZVDateTimePicker::setTimePart(const QTime& clock)
{
    setValueLeavingNull(QDateTime(date(), clock));
}

void TZVDateTimePicker::setValueLeavingNull(const QDateTime& value)
{
    const bool wasNull = m_null;
    const QDateTime before = dateTime();
    m_null = false;
    // Redraws the text even when the value stays; a change is announced through dateTimeChanged.
    setDateTime(value);
    if (wasNull && dateTime() == before)
        Q_EMIT changed();
}

QString TZVDateTimePicker::textFromDateTime(const QDateTime& value) const
{
    if (m_null)
        return QString::fromLatin1(TextForNullDate);
    return QDateTimeEdit::textFromDateTime(value);
}

QDateTime TZVDateTimePicker::dateTimeFromText(const QString& text) const
{
    if (m_null && isNullText(text))
        return dateTime();
    return QDateTimeEdit::dateTimeFromText(text);
}

QValidator::State TZVDateTimePicker::validate(QString& input, int& pos) const
{
    if (m_null && isNullText(input))
        return QValidator::Acceptable;
    return QDateTimeEdit::validate(input, pos);
}

void TZVDateTimePicker::stepBy(int steps)
{
    // The first step out of the null state brings back the value held; the next ones change it.
    if (m_null) {
        leaveNull();
        return;
    }
    QDateTimeEdit::stepBy(steps);
}

QAbstractSpinBox::StepEnabled TZVDateTimePicker::stepEnabled() const
{
    if (m_null)
        return StepUpEnabled | StepDownEnabled;
    return QDateTimeEdit::stepEnabled();
}

void TZVDateTimePicker::focusInEvent(QFocusEvent* event)
{
    QDateTimeEdit::focusInEvent(event);
    selectFieldAtCursor();
}

bool TZVDateTimePicker::eventFilter(QObject* watched, QEvent* event)
{
    // The clicks go to the text box inside the picker; once the box has placed the cursor, the field is selected.
    const bool handled = QDateTimeEdit::eventFilter(watched, event);
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease)
        selectFieldAtCursor();
    return handled;
}

void TZVDateTimePicker::selectFieldAtCursor()
{
    // A click puts the cursor into a field that is full, where no digit fits: the field is selected instead, so
    // that what is typed replaces it. A selection the user made stays.
    m_fieldFilledByDigit = false;
    if (m_null || lineEdit()->hasSelectedText())
        return;
    const Section field = currentSection();
    if (field != NoSection)
        setSelectedSection(field);
}

void TZVDateTimePicker::keyPressEvent(QKeyEvent* event)
{
    constexpr Qt::KeyboardModifiers commandKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->key() == Qt::Key_N && !(event->modifiers() & commandKeys)) {
        if (NullInputAllowed)
            setNull();
        event->accept();
        return;
    }
    if (m_null) {
        const QString typed = event->text();
        if (!typed.isEmpty() && typed.at(0).isDigit()) {
            // The digit goes into the first field of the value held.
            leaveNull();
            setSelectedSection(sectionAt(0));
        } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
            || (!typed.isEmpty() && typed.at(0).isPrint())) {
            // Nothing to edit in "NULL".
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        applyTwoDigitYear();
    // Shift pressed for a ":" comes as a key of its own; it neither types nor moves.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
        QDateTimeEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QString typed = event->text();
    const bool digit = !typed.isEmpty() && typed.at(0).isDigit() && !(event->modifiers() & commandKeys);
    // A date typed whole, "2026-12-25", goes on to the next field twice at each separator: once by itself when the
    // year is full, and again for the "-". The separator right after a full field has done its work already.
    const bool separator = !typed.isEmpty() && (typed.at(0).isPunct() || typed.at(0).isSpace())
        && !(event->modifiers() & commandKeys);
    if (separator && m_fieldFilledByDigit) {
        m_fieldFilledByDigit = false;
        event->accept();
        return;
    }
    // Typed over the whole text, the digits go into the fields from the first one on, as they are written.
    if (digit && !m_null && lineEdit()->hasSelectedText() && lineEdit()->selectedText() == lineEdit()->text())
        setSelectedSection(sectionAt(0));
    const int fieldBefore = currentSectionIndex();
    QDateTimeEdit::keyPressEvent(event);
    m_fieldFilledByDigit = digit && currentSectionIndex() != fieldBefore;
}

void TZVDateTimePicker::focusOutEvent(QFocusEvent* event)
{
    applyTwoDigitYear();
    QDateTimeEdit::focusOutEvent(event);
}

void TZVDateTimePicker::leaveNull()
{
    if (!m_null)
        return;
    m_null = false;
    showValue();
    Q_EMIT changed();
}

void TZVDateTimePicker::showValue()
{
    // Setting the value always rewrites the text, through textFromDateTime.
    setDateTime(dateTime());
}

bool TZVDateTimePicker::isNullText(const QString& text) const
{
    return text == QLatin1String(TextForNullDate);
}

QString TZVDateTimePicker::withFullYear(const QString& text) const
{
    int yearIndex = -1;
    for (int i = 0; i < sectionCount(); ++i) {
        if (sectionAt(i) == YearSection)
            yearIndex = i;
    }
    if (yearIndex < 0)
        return {};
    const QString yearText = sectionText(YearSection).trimmed();
    bool isNumber = false;
    int year = yearText.toInt(&isNumber);
    // Years below 100 lie outside the range anyway, so "0041" reads as "41" does.
    if (!isNumber || year >= 100)
        return {};
    // The fields stand in the text in the order of the format: the year's text is the first match after them.
    qsizetype from = 0;
    for (int i = 0; i < yearIndex; ++i) {
        const QString field = sectionText(sectionAt(i));
        const qsizetype at = field.isEmpty() ? -1 : text.indexOf(field, from);
        if (at < 0)
            return {};
        from = at + field.size();
    }
    const qsizetype at = text.indexOf(yearText, from);
    if (at < 0)
        return {};
    year += CenturyFrom / 100 * 100;
    if (year < CenturyFrom)
        year += 100;
    return QString(text).replace(at, yearText.size(), QString::number(year));
}

void TZVDateTimePicker::applyTwoDigitYear()
{
    if (m_null || m_kind != TDateTimeKind::dtkDate)
        return;
    QString full = withFullYear(text());
    int position = 0;
    if (full.isEmpty() || QDateTimeEdit::validate(full, position) != QValidator::Acceptable)
        return;
    setDate(QDateTimeEdit::dateTimeFromText(full).date());
}

} // namespace kelvane
