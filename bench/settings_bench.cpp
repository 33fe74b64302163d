// What reading and rewriting the settings file costs, next to copying it, for files of the shapes that used to be
// slow: a few huge values, millions of empty sections, a long history list. Each figure is the best of a few
// runs, in milliseconds, with its ratio to the copy (read the whole file, write it to a new file, flush it, rename
// it over the old one: the least a rewrite can cost).
//
//   settings_bench [--sections N] [--value-mib M] [--items N] [--runs N] [--folder DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "settings/ini_file.h"
#include "settings/prop_storage.h"

namespace {

using kelvane::TIniFile;
using kelvane::TIniPropStorage;
using kelvane::TPropertyAccess;
using Kind = TPropertyAccess::Kind;

// The same text goes to a Properties object and to SessionProperties of the storage. The two must
// name the same properties, since Properties throws when asked for the value of a name it does not
// hold.
constexpr const char* kMainProperties
    = "CB_FileCont_CaseSens.Checked;CB_FileCont_Search.Checked;CB_Files.Checked;CB_Folders.Checked;"
      "CB_PrFiles.Checked;CB_Subfolders.Checked;CB_Target.Checked;CB_Windows.Checked;ComboBox1.Items;"
      "ComboBox2.Items;ComboBox3.Items;SB_MyBut1.Caption;SB_MyBut1.Visible;SB_MyBut2.Caption;SB_MyBut2.Visible;"
      "ComboBox3.Text";
constexpr const char* kOptionProperties
    = "CB_AllowFNMode.Checked;CB_FontArial.Checked;CB_Grid_UseAColor.Checked;CB_Load_ComboBoxes.Checked;"
      "CB_ShowColumn_Creation.Checked;CB_ShowColumn_LastAccess.Checked;CB_ViewTarget_ExcludeExistDirs.Checked;"
      "CB_TryToReadAsUTF8.Checked";

// The windows' properties as the storages see them.
class Properties : public TPropertyAccess {
public:
    // Cuts the list at each semicolon. For "A.B;C.D" the first end is 3, so "A.B" is taken and 4
    // characters are dropped. For "C.D" find gives npos, which min turns into the length 3, and
    // the second min keeps remove_prefix within the text, leaving it empty and ending the loop.
    explicit Properties(std::string_view list)
    {
        while (!list.empty()) {
            const std::size_t end = std::min(list.find(';'), list.size());
            const std::string name(list.substr(0, end));
            list.remove_prefix(std::min(end + 1, list.size()));
            // The property is what follows the first dot. With no dot, npos + 1 wraps to 0 and the
            // whole name counts as the property.
            const std::string property = name.substr(name.find('.') + 1);
            const Kind kind = property == "Items"             ? Kind::StringList
                : property == "Caption" || property == "Text" ? Kind::Text
                                                              : Kind::Boolean;
            // Booleans start as "1" and texts as "text", so a save has something to write even
            // before a restore. Lists start empty.
            m_values[name] = { kind, kind == Kind::Boolean ? "1" : "text", {} };
        }
    }
    // An unknown name gives Missing here, while the getters and setters below use at(), which
    // throws std::out_of_range. A caller that is unsure of a name must ask for its kind first.
    Kind KindOf(std::string_view component, std::string_view property) const override
    {
        const auto found = m_values.find(nameOf(component, property));
        return found == m_values.end() ? Kind::Missing : found->second.kind;
    }
    std::string GetText(std::string_view component, std::string_view property) const override
    {
        return m_values.at(nameOf(component, property)).text;
    }
    void SetText(std::string_view component, std::string_view property, std::string_view value) override
    {
        m_values.at(nameOf(component, property)).text = std::string(value);
    }
    std::vector<std::string> GetList(std::string_view component, std::string_view property) const override
    {
        return m_values.at(nameOf(component, property)).list;
    }
    void SetList(std::string_view component, std::string_view property, const std::vector<std::string>& items) override
    {
        m_values.at(nameOf(component, property)).list = items;
    }

private:
    // A value uses either text or list, according to its kind; a boolean is kept as text.
    struct Value {
        Kind kind;
        std::string text;
        std::vector<std::string> list;
    };
    // Builds the key in the same "component.property" form as the names in the lists, so that
    // lookups match what the constructor stored.
    static std::string nameOf(std::string_view component, std::string_view property)
    {
        return std::string(component) + "." + std::string(property);
    }
    std::map<std::string, Value> m_values;
};

// The storages and windows of one run, on one settings file.
struct Run {
    // Sets up two windows' worth of properties and two storages that share one file but use
    // different sections. Nothing here calls a read; that is left to start().
    explicit Run(const std::string& path)
        : main(kMainProperties)
        , options(kOptionProperties)
    {
        mainStorage.IniFileName = path;
        mainStorage.IniSection = "Form";
        mainStorage.SessionProperties = kMainProperties;
        // The font size and 13 column widths are 14 stored values. With the 16 names of
        // kMainProperties they make the 30 that the report lines speak of.
        mainStorage.AddStoredValue("Grid.Font.Size");
        for (int column = 0; column < 13; ++column)
            mainStorage.AddStoredValue("Grid.C" + std::to_string(column) + ".Width");
        optionStorage.IniFileName = path;
        optionStorage.IniSection = "FormOptions";
        optionStorage.SessionProperties = kOptionProperties;
    }

    // Every read the windows make from their creation to their first show.
    void start()
    {
        // The first of five read calls: two ReadStrings, two Restore and one ReadBoolean. The
        // texts come back in the order of the keys asked for, which is why they are taken by
        // index.
        const std::vector<std::string> buttons
            = mainStorage.ReadStrings({ { "MyBut1_SearchText", "" }, { "MyBut2_SearchText", "" } });
        myBut1 = buttons[0];
        myBut2 = buttons[1];
        mainStorage.Restore(main);
        optionStorage.Restore(options);
        const std::vector<std::string> texts
            = mainStorage.ReadStrings({ { "ComboBox1_Text", "" }, { "ComboBox2_Text", "" } });
        baseFolder = texts[0];
        masks = texts[1];
        maximized = mainStorage.ReadBoolean("WindowStateMaximized", false);
    }
    // Every write of a close: the Options window's save, the main window's own keys, its storage's save.
    void close()
    {
        // Each of these three steps is one rewrite of the file, the 3 that the report line for a
        // close names.
        optionStorage.Save(options);
        ownKeys();
        mainStorage.Save(main);
    }
    void ownKeys()
    {
        // All five keys go in one call, so the file is rewritten once and not five times. An empty
        // mask text is written as a single space, so the key does not get an empty value.
        mainStorage.WriteStrings(
            { { "MyBut1_SearchText", myBut1 }, { "MyBut2_SearchText", myBut2 }, { "ComboBox1_Text", baseFolder },
                { "ComboBox2_Text", masks.empty() ? " " : masks }, { "WindowStateMaximized", maximized ? "1" : "0" } });
    }

    Properties main;
    Properties options;
    TIniPropStorage mainStorage;
    TIniPropStorage optionStorage;
    // start() fills these from the file and ownKeys() writes them back. On a Run that was never
    // started they are empty, and a save of them would replace the huge values with nothing.
    std::string myBut1, myBut2, baseFolder, masks;
    bool maximized = false;
};

// Uses the steady clock, so a change of the system time during a run cannot distort the figure.
double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string readAll(const std::string& path)
{
    // Opening at the end makes tellg give the size, so the string is allocated once at full length
    // and filled by a single read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so whoever
    // opens the file next finds all the bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The copy a rewrite is measured against: read, write a new file, flush it, rename it over the old one.
void copyFile(const std::string& path)
{
    const std::string bytes = readAll(path);
    // The new file lies next to the old one, and so on the same file system, which rename needs in
    // order to replace the old file in one step.
    const std::string temporary = path + ".copy";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it is given, so the loop goes on from where the last
        // call stopped. Zero or an error ends it.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    ::fsync(fd);
    ::close(fd);
    std::rename(temporary.c_str(), path.c_str());
}

// The name is printed as the heading; the bytes are the whole settings file as it stands before
// the first start and close.
struct Shape {
    std::string name;
    std::string bytes;
};

// Writes the shape, lets one start and close settle it, then times each operation on that settled
// file. The copy comes first because each later ratio is divided by it.
void measure(const Shape& shape, const std::string& folder, int runs)
{
    const std::string path = folder + "/Kelvane.ini";
    writeAll(path, shape.bytes);
    // Once, so that the file is in the form the program writes, as it is after a first close.
    {
        // The braces end this Run and its storages before the settled bytes are read back.
        Run first(path);
        first.start();
        first.close();
    }
    const std::string settled = readAll(path);
    std::printf("\n%s: %.1f MB\n", shape.name.c_str(), static_cast<double>(settled.size()) / 1e6);

    // Puts the settled file back before each run, outside the timed part. Without that, a second
    // run would work on the file the first one had rewritten. It needs at least one run, or it
    // would return the starting 1e300.
    auto best = [&](const std::function<void()>& work) {
        double fastest = 1e300;
        for (int run = 0; run < runs; ++run) {
            writeAll(path, settled);
            fastest = std::min(fastest, milliseconds(work));
        }
        return fastest;
    };
    const double copy = best([&] { copyFile(path); });
    const double readOnly = best([&] { (void)readAll(path); });
    auto report
        = [&](const char* what, double ms) { std::printf("  %-52s %9.1f ms  %5.2f x copy\n", what, ms, ms / copy); };
    report("copy (read, write, flush, rename)", copy);
    report("read the bytes only", readOnly);
    // The TIniFile is made inside the timed work, so whatever opening the file costs is counted
    // along with the lookup.
    report("read: one lookup (TIniFile::ReadString)", best([&] { (void)TIniFile(path).ReadString("Form", "k", ""); }));
    report("rewrite: one value (TIniFile::WriteString)",
        best([&] { (void)TIniFile(path).WriteString("Form", "k", "1"); }));
    // This one object serves several of the measures below. start() must come first: it loads the
    // huge values from the file, so that the saves have them to write.
    Run run(path);
    run.start();
    // Restores into a fresh Properties, so the values that run.main holds for the save measured
    // next are left alone.
    report("main window's restore (1 read, 30 properties)", best([&] {
        Properties properties(kMainProperties);
        run.mainStorage.Restore(properties);
    }));
    report("main window's save (1 rewrite, 30 values)", best([&] { run.mainStorage.Save(run.main); }));
    report("main window's own keys at close (1 rewrite, 5 values)", best([&] { run.ownKeys(); }));
    // The Run is made within the work, so setting up the storages counts as part of a window's
    // start.
    report("window start: every read (5 reads)", best([&] {
        Run fresh(path);
        fresh.start();
    }));
    report("window close: every write (3 rewrites)", best([&] { run.close(); }));
}

} // namespace

int main(int argc, char** argv)
{
    long long sections = 17000000;
    long long valueMiB = 9;
    long long items = 200000;
    int runs = 3;
    std::string folder = std::filesystem::temp_directory_path().string();
    // Options come in pairs of name and value. A last argument without a partner is ignored, and
    // an unknown name is skipped together with its value. The number of runs is held at one or
    // more because best() needs one.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sections")
            sections = std::atoll(argv[i + 1]);
        else if (option == "--value-mib")
            valueMiB = std::atoll(argv[i + 1]);
        else if (option == "--items")
            items = std::atoll(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            folder = argv[i + 1];
    }
    // mkdtemp needs the six X at the end and writes the letters it picks over them. That is why
    // the path goes into a writable buffer closed by a null, and is read back from that buffer
    // afterwards.
    char pattern[] = "kelvane-settings-bench-XXXXXX";
    const std::string work = folder + "/" + pattern;
    std::vector<char> name(work.begin(), work.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = name.data();

    std::vector<Shape> shapes;
    {
        // Shifting by 20 turns MiB into bytes: 9 gives 9,437,184. The value stands in the file
        // three times, so the default file is a little over 28 MB.
        const std::string value(static_cast<std::size_t>(valueMiB) << 20, 'x');
        shapes.push_back(
            { "three values of " + std::to_string(valueMiB) + " MiB (the text to find, its history, a button's masks)",
                "[Form]\r\nMyBut1_SearchText=" + value + "\r\nComboBox3_Text=" + value
                    + "\r\n\r\n[Form.ComboBox3_Items]\r\nCount=1\r\nItem0=" + value + "\r\n" });
    }
    {
        std::string bytes;
        // Twelve bytes is the length of a line with an eight-digit number: "[S", the digits, "]"
        // and the line feed. The default ends at S16999999, so the text is filled without having
        // to grow.
        bytes.reserve(static_cast<std::size_t>(sections) * 12);
        for (long long i = 0; i < sections; ++i)
            bytes += "[S" + std::to_string(i) + "]\n";
        shapes.push_back({ std::to_string(sections) + " empty sections", std::move(bytes) });
    }
    {
        // Count has to agree with the number of Item lines written below, which run from Item0 to
        // Item199999 by default.
        std::string bytes = "[Form.ComboBox1_Items]\r\nCount=" + std::to_string(items) + "\r\n";
        for (long long i = 0; i < items; ++i)
            bytes += "Item" + std::to_string(i) + "=/home/user/projects/folder" + std::to_string(i) + "\r\n";
        shapes.push_back({ "a history of " + std::to_string(items) + " entries", std::move(bytes) });
    }
    // Each shape is written over the last one under the same path, so they must be measured one
    // after another.
    for (const Shape& shape : shapes)
        measure(shape, dir, runs);
    std::filesystem::remove_all(dir);
    return 0;
}
