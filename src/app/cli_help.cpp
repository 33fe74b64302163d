/*
 * Supplies the two answers the program can give without searching: a long fixed usage text and a
 * one-line version string. The usage text is a single constant that the compiler joins from
 * adjacent literals, so it costs nothing to build at run time, while the version line is put
 * together on each call. Neither function reads the arguments, the environment or shared changing
 * state, so they can be called at any time and in any order. The decision to show one of them is
 * taken in the argument parser, which sets Action::Help or Action::Version and stops reading
 * there.
 */
#include "app/cli_help.h"

namespace kelvane::cli {

namespace {

// The README's command-line section says the same at more length; the two are kept in step by a test that
// looks for every option in both.
constexpr std::string_view kHelp
    = "Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n"
      "       kelvane --cli [OPTION]... [FOLDER [MASKS]]\n"
      "Lists the entries under FOLDER (by default the working folder) whose names match the ';'-separated\n"
      "MASKS, as the search finds them.\n"
      "\n"
      "What to search:\n"
      "  --base FOLDER          the folder to search (also the first argument that is no option); a file\n"
      "                         named with no masks is searched for in its folder\n"
      "  --masks MASKS          ';'-separated name masks (also the second argument): * any run of\n"
      "                         characters, ? one byte, [a-z] and [!a-z] sets; letter case is ignored;\n"
      "                         none: every name\n"
      "  --no-subfolders        do not descend into subfolders\n"
      "  --no-files             do not list files\n"
      "  --no-folders           do not list folders (with --no-files too, files are listed)\n"
      "  --exclude FOLDER       do not enter FOLDER, a folder below the base (it is still listed itself);\n"
      "                         repeatable; a relative path is taken from the working folder\n"
      "  --text TEXT            list only files that hold TEXT (letter case is ignored unless\n"
      "                         --case-sensitive); the text is searched as typed, blanks included\n"
      "  --text-file FILE       the same with the bytes of FILE as the text ('-': standard input), for a\n"
      "                         text longer than an argument can be\n"
      "  -s, --case-sensitive   with a text: letter case counts\n"
      "  --try-utf8             with a text: convert every file that is not UTF-8 to UTF-8 first\n"
      "  --workers N            with a text: N threads list the folders and read the files ahead of the\n"
      "                         walk (0 or 1: none; default: one per processor); the results are the\n"
      "                         same in every case\n"
      "  A file's encoding comes from its first 512 KB: UTF-8, UTF-16 with a byte-order mark, a first line\n"
      "  {%encoding NAME}, else the system's code page (see KELVANE_CODEPAGE). A text longer than 524288\n"
      "  bytes is refused (\"Exception. Buffer too small.\") and the search runs without it; a blank text\n"
      "  searches without one.\n"
      "\n"
      "Filters, as in the Filter window; an entry must pass every one given:\n"
      "  --size 'between A B UNIT' | '>= A UNIT' | '<= A UNIT'    A, B whole numbers; UNIT byte, Mb or Gb\n"
      "      (a folder's size counts as -3, so it passes only '<=')\n"
      "  --created, --modified, --accessed 'between BOUND BOUND' | '>= BOUND' | '<= BOUND'\n"
      "      BOUND: YYYY-MM-DD or NULL, then optionally HH:MM:SS, HH:MM:SS.mmm or NULL (local time; a NULL\n"
      "      part makes the bound later than every date)\n"
      "  --attributes any:LETTERS | only:LETTERS    LETTERS among H (hidden), R (read-only), S (system), A\n"
      "      any: an entry with a listed attribute passes, one with only unlisted attributes fails;\n"
      "      only: an entry with an unlisted attribute fails\n"
      "\n"
      "Shortcuts:\n"
      "  --target               describe shortcuts (.lnk, .url, .desktop) by their targets: the Shortcut\n"
      "                         Target and T.exists columns replace Folder ('t': the target exists,\n"
      "                         'false': it does not, '--': no shortcut), and Size is the target's\n"
      "  --exclude-dir-targets  with --target: leave out shortcuts whose target is an existing folder\n"
      "\n"
      "Order and limit:\n"
      "  --sort COLUMNS         comma-separated column numbers (0 Nr, 1 Name, 2 Ext., 4 Folder, 5 Target,\n"
      "                         6 T.exists, 7 Size, 8 Attrib., 9 Modified, 10 Created, 11 Last access,\n"
      "                         12 preview), each a click on that title after the search: the first click\n"
      "                         on a column sorts descending, the next one ascending (--sort 0 reverses\n"
      "                         the search order, --sort 7,7 lists the smallest first); the results then\n"
      "                         come when the search ends\n"
      "  --max-results N        stop the search once N results are found, and list those N\n"
      "\n"
      "Output, on standard output as the search finds the results:\n"
      "  (default)              the title row, then one row per result: Nr, Name (after six blanks),\n"
      "                         Ext., Folder, Size (thousands grouped by a blank, <Dir> for a folder),\n"
      "                         Attrib. (D H R S A) and the modified, creation and last access times\n"
      "                         (YYYY.MM.DD hh:mm:ss), each followed by a TAB; with a text the text around\n"
      "                         the first hit ends the row, its TABs and line breaks shown as blanks\n"
      "  --no-header            the same without the title row\n"
      "  --paths                the full path of each result, one per line\n"
      "  -0, --print0           the full path of each result as its bytes, each ended by NUL (xargs -0)\n"
      "  --json                 one JSON object per result and line: \"path\", \"name\", \"extension\",\n"
      "                         \"folder\" (each one as \"KEY_b64\", its bytes in base64, when it is not\n"
      "                         UTF-8), \"size\" (bytes; a folder -3), \"attributes\" (the letters),\n"
      "                         \"modified\", \"created\", \"accessed\" (ISO 8601 with the offset from UTC),\n"
      "                         then \"preview\" with a text, \"target\" and \"target_exists\" (true, false or\n"
      "                         null) with --target; null for what could not be read of an entry (in a\n"
      "                         folder that may be listed but not entered)\n"
      "  In the rows and with --paths a backslash, TAB, LF and CR are written \\\\, \\t, \\n and \\r, and the\n"
      "  other control characters \\xhh per byte, so that each result is one line; bytes that are not\n"
      "  UTF-8 are written as they are.\n"
      "  Standard error gets the count (\"   N - found\", then \" - STOPED\" when interrupted) and the time.\n"
      "  -q, --quiet            no count and time on standard error (errors and warnings still go there)\n"
      "  --show-errors          report each folder that could not be listed on standard error\n"
      "                         (\"kelvane-cli: PATH/: Permission denied\"), and end with status 1\n"
      "\n"
      "  -h, --help             this text\n"
      "  -V, --version          the product's name and version\n"
      "  --                     what follows is no option (a folder or masks that start with '-');\n"
      "                         --NAME=VALUE gives a value that starts with \"--\"\n"
      "\n"
      "Exit status:\n"
      "  0    the search ran (also when it found nothing, or --max-results ended it)\n"
      "  1    the base folder cannot be searched (missing, not a folder, unreadable), standard output\n"
      "       cannot be written, or --show-errors reported a folder that could not be listed\n"
      "  2    the arguments are refused, a mask is invalid, or the --text-file cannot be read\n"
      "  130  stopped by SIGINT (Ctrl+C) or SIGTERM; what was found is listed\n"
      "  141  standard output was closed (the reader of a pipe has gone)\n"
      "\n"
      "Environment:\n"
      "  KELVANE_CODEPAGE       the system's code page for files of no other encoding (1251, 1252, 65001:\n"
      "                         UTF-8, ...); by default the one of the locale's character set\n"
      "  TZ                     the time zone of the times shown\n";

} // namespace

// The view covers a string literal, which lives as long as the program, so the result may be kept
// without copying. Its length is taken by counting up to the first NUL, so a NUL escape put into
// the literal would silently cut off everything after it. The text is C++ source before it is
// output: four backslashes in a row print as two, and the "\\xhh" of the escaping paragraph prints
// as \xhh. Each literal carries its own "\n"; a row without one would run into the next, since
// adjacent literals are joined with nothing between them.
std::string_view HelpText()
{
    // Only a pointer and a length are returned, not the text. The last row already ends with a
    // line break, so a caller that writes the view as it stands leaves the cursor on a fresh line.
    // Several rows restate what the option parser enforces, such as the sortable columns (0 to 12
    // without 3), the one-letter switches and the lowest --max-results of 1; a change to those
    // checks has to be repeated in the text, because nothing here is derived from the option
    // table.
    return kHelp;
}

// This one returns an owning string where HelpText returns a view, because the line does not exist
// until it is assembled here: a view of it would point into a temporary destroyed at the return.
// Each call builds a new string that belongs to the caller. The name and the version come from two
// macros, so they are fixed when this file is compiled, and a changed value shows only after it is
// compiled again.
std::string VersionText()
{
    // The sum is evaluated from left to right, and converting the first operand to std::string
    // makes each + a string concatenation. With string literals on both sides of the first + it
    // would be an addition of two pointers, which does not compile. The blank separates name and
    // version, and the line break ends the output in the same way as the help text does.
    return std::string(KELVANE_PRODUCT_NAME) + " " + KELVANE_PRODUCT_VERSION + "\n";
}

} // namespace kelvane::cli
