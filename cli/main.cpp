// velmora-cli: runs the calculator's commands without a display and prints the result pane.
//
//   velmora-cli [options] COMMAND...
//
// Options take effect in a fixed order whatever their order on the line: --open, then
// --a/--b/--x/--precision, then the commands, then --save and --save-result.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/ProjectFile.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The --help branch of main appends the command list after this text, so it ends with a colon.
const char* const kUsage =
    "Usage: velmora-cli [options] COMMAND...\n"
    "\n"
    "Runs calculator commands on the matrices A and B and prints the result pane.\n"
    "\n"
    "Options:\n"
    "  --a FILE            text of the A pane from FILE (- for standard input)\n"
    "  --b FILE            text of the B pane from FILE (- for standard input)\n"
    "  --x TEXT            the coefficient x (default 1)\n"
    "  --precision TEXT    the display precision: 1..8, e, or any number (default 3)\n"
    "  --open FILE         load a project file (.mtx) before everything else\n"
    "  --save FILE         save the Workspace as a project file after the commands\n"
    "  --save-result FILE  save the result pane (CR LF lines) after the commands\n"
    "  --crlf              print with CR LF line ends\n"
    "  --list              list the command titles\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "\n"
    "Without --a/--b both panes hold the 3 x 3 identity, as in the window at start-up.\n"
    "COMMAND is a command's title as the result pane shows it (A^x and B^x for the powers),\n"
    "or Auto for all of them:\n";

struct UsageError {
    std::string message;
};

// The pane line by line, without a copy of its whole text.
void PrintPane(const Unit1::TextPane& pane, bool crlf) {
    // Writes to std::cout one line at a time, so no single string holding the whole pane is built.
    const char* eol = crlf ? "\r\n" : "\n";
    for (const std::string& line : pane.Lines()) std::cout << line << eol;
}

std::string ReadFileText(const std::string& path) {
    // Standard input is copied whole through its stream buffer.
    if (path == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        return ss.str();
    }
    std::ifstream in(path, std::ios::binary);
    // Only a failure to open is reported; the message names the file but gives no reason.
    if (!in) throw UsageError{"cannot read file '" + path + "'"};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintList(std::ostream& out) {
    for (const auto& c : Unit1::Commands()) out << c.title << '\n';
    out << "Auto\n";
}

// The locale's decimal point is used only when it is exactly one character; an empty or longer one
// falls back to '.'.
char LocaleDecimalSeparator() {
    const struct lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1])
        return lc->decimal_point[0];
    return '.';
}

} // namespace

int main(int argc, char** argv) {
    // Must run before LocaleDecimalSeparator, because localeconv reports the locale currently set;
    // with "" that is the locale the environment names.
    std::setlocale(LC_ALL, "");
    std::string aFile, bFile, openFile, saveFile, saveResultFile;
    const std::string* xText = nullptr;
    const std::string* precisionText = nullptr;
    bool crlf = false;
    // A copy of the arguments that lasts for the whole run, so xText and precisionText can point
    // into it.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> commands;

    Unit1::Calculator calc;
    calc.decimalSeparator = LocaleDecimalSeparator();

    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                return args[++i];
            };
            if (a == "-h" || a == "--help") {
                std::cout << kUsage;
                for (const auto& c : Unit1::Commands()) std::cout << "  " << c.title << '\n';
                std::cout << "  Auto\n";
                return 0;
            } else if (a == "--version") {
                std::cout << "velmora-cli " << VELMORA_VERSION << '\n';
                return 0;
            } else if (a == "--list") {
                PrintList(std::cout);
                return 0;
            } else if (a == "--a") {
                aFile = value();
            } else if (a == "--b") {
                bFile = value();
            } else if (a == "--x") {
                xText = &value();
            } else if (a == "--precision") {
                precisionText = &value();
            } else if (a == "--open") {
                openFile = value();
            } else if (a == "--save") {
                saveFile = value();
            } else if (a == "--save-result") {
                saveResultFile = value();
            } else if (a == "--crlf") {
                crlf = true;
            } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
                throw UsageError{"unknown option " + a};
            } else {
                // Only the first command table is searched here, so a command must come from that
                // table or be Auto.
                if (a != "Auto" && !Unit1::FindCommand(a))
                    throw UsageError{"unknown command " + a + " (see --list)"};
                commands.push_back(a);
            }
        }
        // A missing project file is found before any file is read or any command runs, so it is a
        // usage error with status 2.
        if (!openFile.empty()) {
            struct stat st;
            if (stat(openFile.c_str(), &st) != 0)
                throw UsageError{"no such project file '" + openFile + "'"};
        }
        // Read the pane files before anything runs, so an unreadable file is a usage error.
        std::string aText, bText;
        if (!aFile.empty()) aText = ReadFileText(aFile);
        if (!bFile.empty()) bText = ReadFileText(bFile);

        try {
            // The steps run in a fixed order whatever the order on the command line: the project,
            // the panes, x, the precision, the commands, then the saves.
            if (!openFile.empty()) Unit1::OpenProject(calc, openFile);
            if (!aFile.empty()) calc.ws.A.SetText(aText);
            if (!bFile.empty()) calc.ws.B.SetText(bText);
            // The panes hold the text now: the files' copies are not needed.
            std::string().swap(aText);
            std::string().swap(bText);
            if (xText) calc.ws.X = *xText;
            if (precisionText) {
                calc.ws.Precision = *precisionText;
                calc.ComboBox1Change();
            }
            for (const auto& title : commands) {
                // Commands run in the order given, and a command named twice runs twice.
                if (title == "Auto")
                    calc.SpeedButton49Click();
                else
                    calc.Run(*Unit1::FindCommand(title));
            }
            if (!saveFile.empty()) Unit1::SaveProject(calc, saveFile);
            if (!saveResultFile.empty()) Unit1::SaveResult(calc, saveResultFile);
        } catch (const Unit1::CalcError& e) {
            // On a CalcError the pane is printed and flushed before the message goes to cerr, and
            // the exit status is 1.
            PrintPane(calc.result, crlf);
            std::cout.flush();
            std::cerr << e.what() << ".\n";
            return 1;
        }
    } catch (const UsageError& e) {
        std::cerr << "velmora-cli: " << e.message << '\n';
        return 2;
    }
    // Reached only when no error stopped the run; the pane is printed once, at the end.
    PrintPane(calc.result, crlf);
    return 0;
}
