#pragma once

#include <functional>

#include <QDialog>

#include "engine/result_filters.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QTabWidget;
class QUrl;

namespace kelvane {

class TZVDateTimePicker;

/// The Filter window: narrows the results by size, creation, modification and last-access time, and attributes.
/// Made hidden at start-up, after the main window, as its child; hidden again, not destroyed, by "Close" or its
/// close box. It only edits values and keeps its rows consistent: every change of a value announces the whole set
/// with `filtersChanged`, which the application hands to the main window's search request (a running search
/// applies it to the candidates that follow). Nothing is kept between runs: every run starts from the design
/// values, with today's date in the date pickers.
class TForm5 : public QDialog {
    Q_OBJECT

public:
    /// Builds the window hidden with its design values and runs `FormCreate`; nothing is announced yet.
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // Controls, with the designer's names (and object names).
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QDoubleSpinBox* FloatSpinEdit1 = nullptr;
    QLabel* Label5 = nullptr;
    QDoubleSpinBox* FloatSpinEdit2 = nullptr;
    QComboBox* ComboBox5 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker1 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker2 = nullptr;
    QLabel* Label6 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker3 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker4 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker5 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker6 = nullptr;
    QLabel* Label7 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker7 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker8 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker9 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker10 = nullptr;
    QLabel* Label8 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker11 = nullptr;
    TZVDateTimePicker* ZVDateTimePicker12 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QComboBox* ComboBox6 = nullptr;
    /// "Close".
    QPushButton* Button2 = nullptr;
    /// Opens the product's description page.
    QPushButton* BitBtn15 = nullptr;

    /// Opens an address in the desktop's browser; replaceable so that tests see the address instead.
    std::function<void(const QUrl&)> m_openUrl;

    /// The filters as the controls set them now.
    TResultFilters Filters() const;

    /// Creation: today's date (00:00) in the six date pickers, first values before second ones.
    void FormCreate();
    /// Every show: the rows' enabled states and range shapes follow the current choices.
    void FormShow();

    // Each check box enables its row, or disables it; the values stay.
    void CheckBox1Change();
    void CheckBox2Change();
    void CheckBox3Change();
    void CheckBox4Change();
    void CheckBox9Change();
    // Each comparison shows the second value of its row for "Between" only; the hidden value stays.
    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBox3Change();
    void ComboBox4Change();
    /// "Close": hides the window as its close box does.
    void Button2Click();
    /// Opens the description page.
    void BitBtn15Click();

Q_SIGNALS:
    /// A value that takes part in the filters changed; `filters` is the whole set as it is now.
    void filtersChanged(const kelvane::TResultFilters& filters);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void connectControls();
    void announceFilters();
};

} // namespace kelvane
