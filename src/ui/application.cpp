#include "ui/application.h"

#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QTabWidget>

#include "engine/file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/form_font.h"
#include "ui/main_window.h"
#include "ui/options_window.h"
#include "ui/product_info.h"

namespace kelvane {

namespace {

// Shows a secondary window without making it modal, in front.
void showWindow(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

// The Options window's choices act at once on the main window, its grid and its search request.
void connectOptions(TForm1& main, TForm6& options)
{
    ResultsGrid* grid = main.StringGrid1;
    QObject::connect(&options, &TForm6::allowFilterNameModeChanged, &main, &TForm1::SetAllowFilterNameMode);
    QObject::connect(&options, &TForm6::tryToReadAsUtf8Changed, &main, &TForm1::SetTryToReadAsUtf8);
    QObject::connect(&options, &TForm6::useListingIndexChanged, &main, &TForm1::SetUseListingIndex);
    QObject::connect(&options, &TForm6::untrustedMountsChanged, &main, &TForm1::SetUntrustedMounts);
    QObject::connect(
        &options, &TForm6::excludeExistingDirTargetsChanged, &main, &TForm1::SetExcludeExistingDirTargets);
    QObject::connect(&options, &TForm6::fontArialChanged, &main, &TForm1::ApplyFontChoice);
    QObject::connect(&options, &TForm6::gridFontSizeStepRequested, &main, &TForm1::StepGridFontSize);
    QObject::connect(&main, &TForm1::gridFontSizeChanged, &options, &TForm6::ShowGridFontSize);
    QObject::connect(&options, &TForm6::showCreationColumnChanged, grid,
        [grid](bool shown) { grid->setColumnShown(colCreated, shown); });
    QObject::connect(&options, &TForm6::showLastAccessColumnChanged, grid,
        [grid](bool shown) { grid->setColumnShown(colAccessed, shown); });
    QObject::connect(&options, &TForm6::useAlternateColorChanged, grid, &ResultsGrid::setUseAlternateColor);
    QObject::connect(&options, &TForm6::presetColumnWidthsRequested, grid, &ResultsGrid::setPresetColumnWidths);
    QObject::connect(&options, &TForm6::propertiesRestored, &main, [&main, grid](bool loadLastTexts, bool useAlternateColor) {
        main.RestoreRequestTexts(loadLastTexts);
        grid->setUseAlternateColor(useAlternateColor);
    });
    QObject::connect(&options, &TForm6::baseFolderStateRequested, &main, &TForm1::UpdateBaseFolderState);
    QObject::connect(&options, &TForm6::customButtonCaptionChanged, &main, &TForm1::SetMyButCaption);
    QObject::connect(&options, &TForm6::customButtonVisibleChanged, &main, &TForm1::SetMyButVisible);
    QObject::connect(&options, &TForm6::customButtonSearchTextChanged, &main, &TForm1::SetMyButSearchText);
    QObject::connect(&main, &TForm1::optionsWindowRequested, &options, [&options] { showWindow(options); });
}

// The About button gives the About window the font the Options window chose, then shows it.
void connectAbout(TForm1& main, TForm6& options, TForm2& about)
{
    QObject::connect(&main, &TForm1::aboutWindowRequested, &about, [&options, &about] {
        ApplyFormFont(&about, options.CB_FontArial->isChecked());
        showWindow(about);
    });
}

// The Filter window's values go to the main window's search request as they change (a running walk follows
// them); the "Filter" button shows the window on its first page. A dialog that was never moved by the program
// centres itself on its parent, the main window, at every show, frame included.
void connectFilter(TForm1& main, TForm5& filter)
{
    QObject::connect(&filter, &TForm5::filtersChanged, &main, &TForm1::SetResultFilters);
    main.SetResultFilters(filter.Filters());
    QObject::connect(&main, &TForm1::filterWindowRequested, &filter, [&filter] {
        filter.PageControl1->setCurrentIndex(0);
        showWindow(filter);
    });
}

} // namespace

TApplicationWindows::TApplicationWindows() = default;
TApplicationWindows::TApplicationWindows(TApplicationWindows&&) noexcept = default;
TApplicationWindows& TApplicationWindows::operator=(TApplicationWindows&&) noexcept = default;
TApplicationWindows::~TApplicationWindows() = default;

TApplicationWindows CreateApplicationWindows()
{
    TApplicationWindows windows;
    windows.Main = std::make_unique<TForm1>();
    TForm1& main = *windows.Main;

    windows.Filter = new TForm5(&main);
    connectFilter(main, *windows.Filter);
    QObject::connect(&main, &TForm1::closing, windows.Filter, &QWidget::close);

    windows.Options = new TForm6(&main);
    connectOptions(main, *windows.Options);
    // The Options window saves its settings as it closes with the main window.
    QObject::connect(&main, &TForm1::closing, windows.Options, &QWidget::close);
    windows.Options->FormCreate(main.CustomButtons(), main.StringGrid1->fontSize());
    windows.Options->RestoreSettings();

    windows.About = new TForm2(&main);
    connectAbout(main, *windows.Options, *windows.About);
    return windows;
}

int RunApplication(int argc, char* argv[])
{
    // While the process has a single thread, growing its table of open files costs nothing; once Qt's threads share
    // it, each growth holds the thread that opens a file until every thread has passed a quiet point (27 ms as the
    // first search's read-ahead started).
    TFileSearcher::ReserveHandleTable();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProductInfo::ProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(ProductInfo::ProductVersion));
    QApplication::setWindowIcon(ProductIcon());

    TApplicationWindows windows = CreateApplicationWindows();
    TForm1& window = *windows.Main;
    // Centred on the desktop when first shown.
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    // The event loop ends when the main window has closed (the secondary windows are hidden by then).
    return QApplication::exec();
}

} // namespace kelvane
