// The window with huge texts: what a history of long entries costs the request boxes (the box as the window used
// to make it, a plain QComboBox, next to the history box), and the window's start, searches and close with a
// settings file of huge values. Figures in milliseconds, the best of a few runs; run without a display it uses
// the offscreen platform.
//
//   window_bench [--entry-kib N] [--value-mib M] [--runs N]
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/application.h"
#include "ui/history_combo_box.h"
#include "ui/main_window.h"

namespace {

using kelvane::HistoryComboBox;

// The pending events are handled before the clock is read again, so painting and other work that
// Qt has put off counts as part of the operation. The QApplication must exist by then.
double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each run times itself and returns the figure, so it can prepare its boxes or texts without that
// being counted.
double best(int runs, const std::function<double()>& run)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i)
        fastest = std::min(fastest, run());
    return fastest;
}

// The number at the front makes each entry different from the others; the rest is filler cut to
// the exact size, which counts QChar units and not bytes.
QString entry(int number, qsizetype size)
{
    QString text = QStringLiteral("entry %1: ").arg(number);
    while (text.size() < size)
        text += QStringLiteral("w\u00f6rds of a long text to find ");
    return text.left(size);
}

// The box as the window made it before it had a history box of its own.
QComboBox* plainBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    // Must come before the completer and the line edit are touched, because a box that is not
    // editable has no line edit and lineEdit() gives null.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // A line edit keeps at most 32,767 characters by default, which would cut the long entries.
    box->lineEdit()->setMaxLength(INT_MAX);
    return box;
}

void measureBoxes(qsizetype entrySize, int runs)
{
    std::printf(
        "Request box with a full history of ten entries of %lld characters:\n", static_cast<long long>(entrySize));
    std::printf("  %-44s %12s %12s\n", "", "plain box", "history box");
    struct Figures {
        double firstShow = 0, update = 0, popup = 0;
    };
    // Takes the way to make the box as a parameter, so that both kinds go through exactly the same
    // steps. The window given as parent owns the box and deletes it.
    auto measure = [&](const std::function<QComboBox*(QWidget*)>& make) {
        Figures figures;
        // A request box as the window makes it, holding a full history of long entries.
        auto filledBox = [&](QWidget* window) {
            QComboBox* box = make(window);
            box->setGeometry(84, 128, 342, 23);
            box->setMaxVisibleItems(10);
            for (int i = 0; i < 10; ++i)
                box->addItem(entry(i, entrySize));
            return box;
        };
        // Each run needs a new window, since only a first show is of interest. Filling the box
        // happens before the clock starts.
        figures.firstShow = best(runs, [&] {
            QWidget window;
            filledBox(&window);
            return milliseconds([&] { window.show(); });
        });
        QWidget window;
        QComboBox* box = filledBox(&window);
        window.show();
        QApplication::processEvents();
        int searches = 0;
        // What a search does to a full history: its short text at the top, the tenth entry out.
        figures.update = best(runs * 3, [&] {
            return milliseconds([&] {
                // The growing number gives every search a text that is not in the list yet.
                box->insertItem(0, QStringLiteral("short %1").arg(++searches));
                box->setCurrentIndex(0);
                box->setEditText(box->itemText(0));
                box->removeItem(9);
                // The long text is built within the timed part, so its cost is in the figures of
                // both boxes alike.
                box->insertItem(9, entry(100 + searches, entrySize));
            });
        });
        figures.popup = best(runs, [&] {
            return milliseconds([&] {
                // The events are handled between opening and closing, so that the list is really
                // laid out and drawn before it is hidden.
                box->showPopup();
                QApplication::processEvents();
                box->hidePopup();
            });
        });
        return figures;
    };
    const Figures plain = measure(plainBox);
    const Figures history = measure([](QWidget* parent) { return new HistoryComboBox(parent); });
    std::printf("  %-44s %9.1f ms %9.1f ms\n", "first show of the window", plain.firstShow, history.firstShow);
    std::printf("  %-44s %9.1f ms %9.1f ms\n", "history update of a search", plain.update, history.update);
    std::printf("  %-44s %9.1f ms %9.1f ms\n", "open and close the drop-down list", plain.popup, history.popup);
}

void measureWindow(long long valueMiB, qsizetype entrySize, int runs)
{
    // mkdtemp replaces the X in this array with the letters it picks, so the array must be
    // writable.
    char pattern[] = "/tmp/kelvane-window-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::filesystem::create_directory(folder + "/tree");
    // A single file of five bytes keeps the searching itself short, so that the figures show
    // mostly what the window does around it.
    std::ofstream(folder + "/tree/a.txt") << "hello";
    const std::filesystem::path previous = std::filesystem::current_path();
    // The settings file is written below by its bare name, so the working folder decides where it
    // lands.
    std::filesystem::current_path(folder);

    const std::string value(static_cast<std::size_t>(valueMiB) << 20, 'x');
    const std::string settings = "[Form]\r\nMyBut1_SearchText=" + value + "\r\nComboBox3_Text=" + value
        + "\r\n\r\n[Form.ComboBox3_Items]\r\nCount=1\r\nItem0=" + value + "\r\n";
    std::printf("\nThe window, with a settings file of three values of %lld MiB (%.1f MB):\n", valueMiB,
        static_cast<double>(settings.size()) / 1e6);
    double start = 1e300, close = 1e300, searchAfter = 1e300, searchBefore = 1e300, hugeSearch = 1e300;
    for (int run = 0; run < runs; ++run) {
        // Written anew for every run, so each start meets the three huge values and not what the
        // last run left behind.
        std::ofstream("Kelvane.ini", std::ios::binary | std::ios::trunc) << settings;
        // Declared outside the timed work and assigned inside it, so the windows outlive the
        // measurement of their start.
        kelvane::TApplicationWindows windows;
        start = std::min(start, milliseconds([&] {
            windows = kelvane::CreateApplicationWindows();
            windows.Main->show();
        }));
        kelvane::TForm1& window = *windows.Main;
        // Replaced by a function that does nothing, so that no message waits for someone to answer
        // it.
        window.m_showMessage = [](const QString&) {};
        window.CB_FileCont_Search->setChecked(true);
        // Filling in the three boxes is left out of the time; only the click and the events that
        // follow it are measured.
        auto search = [&](const QString& text) {
            window.ComboBox1->setEditText(QString::fromStdString(folder + "/tree"));
            window.ComboBox2->setEditText(QStringLiteral("*"));
            window.ComboBox3->setEditText(text);
            return milliseconds([&] { window.BitBtn1->click(); });
        };
        // A short history first: the huge entries the file brought are replaced by searches of short texts.
        window.ComboBox3->clear();
        for (int i = 0; i < 10; ++i)
            searchBefore = std::min(searchBefore, search(QStringLiteral("hello %1").arg(i)));
        // The order of the three groups matters: the short searches after this one show whether a
        // long text in the history slows them down. The text is built before the clock starts.
        hugeSearch = std::min(hugeSearch, search(entry(0, entrySize)));
        for (int i = 0; i < 10; ++i)
            searchAfter = std::min(searchAfter, search(QStringLiteral("hello again %1").arg(i)));
        close = std::min(close, milliseconds([&] { window.close(); }));
        // Destroys the windows outside the timed part and before the next run writes its settings
        // file.
        windows = kelvane::TApplicationWindows();
    }
    std::printf("  %-52s %9.1f ms\n", "start: windows made and the main window shown", start);
    std::printf("  %-52s %9.1f ms\n", "a search of a short text, short history", searchBefore);
    std::printf("  %-52s %9.1f ms\n", "the search of a text of the entry size", hugeSearch);
    std::printf("  %-52s %9.1f ms\n", "a search of a short text after it", searchAfter);
    std::printf("  %-52s %9.1f ms\n", "close", close);
    // Leaves the folder before it is deleted, so the process does not stay in one that no longer
    // exists.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv)
{
    // This has to happen before the QApplication is made, because that is when Qt picks its
    // platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    long long entryKiB = 512;
    long long valueMiB = 9;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--entry-kib")
            entryKiB = std::atoll(argv[i + 1]);
        else if (option == "--value-mib")
            valueMiB = std::atoll(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication application(argc, argv);
    // The windows are shown and closed many times here, and by default Qt would ask the
    // application to quit when the last one closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // The size is passed on as a number of characters: the default 512 gives 524,288, which take 1
    // MiB in a QString, at two bytes each.
    measureBoxes(static_cast<qsizetype>(entryKiB * 1024), runs);
    measureWindow(valueMiB, static_cast<qsizetype>(entryKiB * 1024), runs);
    return 0;
}
