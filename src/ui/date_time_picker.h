#pragma once

#include <QDate>
#include <QDateTimeEdit>

#include "engine/date_time.h"

class QKeyEvent;
class QFocusEvent;
class QLocale;

namespace kelvane {

/// What a picker edits and shows.
enum class TDateTimeKind { dtkDate, dtkTime };

/// A date or time picker that can also hold "no date": the null state, shown as "NULL" and read as kNullDate.
/// A date picker shows the system's short-date order with two-digit day and month and a four-digit year, and drops
/// down a calendar; a time picker shows a 24-hour "HH:mm:ss". Both keep the value they held while null, and come
/// back to it when the user types or picks a value.
class TZVDateTimePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    /// The text a picker in the null state shows.
    static constexpr const char* TextForNullDate = "NULL";
    /// A two-digit year typed in is taken from the hundred years that begin here.
    static constexpr int CenturyFrom = 1941;
    /// The dates a picker accepts.
    static QDate MinDate() { return QDate(1752, 10, 1); }
    static QDate MaxDate() { return QDate(9999, 12, 31); }

    /// A picker of `kind` holding today's date (date kind) or 00:00:00 (time kind), not null.
    explicit TZVDateTimePicker(TDateTimeKind kind, QWidget* parent = nullptr);

    TDateTimeKind Kind() const { return m_kind; }

    /// When true the key N puts the picker into the null state; when false N does nothing.
    bool NullInputAllowed = false;

    bool isNull() const { return m_null; }
    /// Puts the picker into the null state; the value it held stays for when it leaves it.
    void setNull();

    /// kNullDate when null, else the whole days of the value (days since 1899-12-30).
    TDateTime datePart() const;
    /// kNullDate when null, else the time of day as a fraction of the day.
    TDateTime timePart() const;
    /// Sets the date: a null picker takes it at 00:00, a picker with a value keeps its time of day.
    void setDatePart(const QDate& date);
    /// Sets the time of day (milliseconds included, though only seconds are shown) and leaves the null state.
    void setTimePart(const QTime& time);

Q_SIGNALS:
    /// The value or the null state changed.
    void changed();

protected:
    QString textFromDateTime(const QDateTime& value) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveNull();
    void setValueLeavingNull(const QDateTime& value);
    void showValue();
    bool isNullText(const QString& text) const;
    /// The date text with a year of one or two digits written out by the CenturyFrom rule; empty when the year
    /// needs nothing.
    QString withFullYear(const QString& text) const;
    void applyTwoDigitYear();
    void selectFieldAtCursor();

    TDateTimeKind m_kind;
    bool m_null = false;
    // The last digit typed filled its field and the cursor went on to the next one by itself.
    bool m_fieldFilledByDigit = false;
};

/// The date display format for a system short-date format: the same order and separators, day and month as numbers
/// of two digits (a month name too), the year with four, no separator after the last field.
QString PickerDateFormat(const QString& systemShortFormat);

/// The date display format for `locale`: the C locale, which names no order of its own, types dates as
/// YYYY-MM-DD; any other gives its short-date order (PickerDateFormat).
QString PickerDateFormatFor(const QLocale& locale);

/// The hint of a date picker: which field is the day, the month and the year in `format`, such as "Date as
/// DD.MM.YYYY (day, month, year)".
QString DateOrderHint(const QString& format);

} // namespace kelvane
