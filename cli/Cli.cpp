// velmora-cli's whole run, from its arguments to its exit status, as a function of its own
// so that tests and the fuzz target drive the same path as the program.
#include "Cli.h"

#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/ProjectFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    "\n"
    "Exit status: 0 when every command printed its result; 3 when every command ran but at\n"
    "least one of them printed an error line instead; 1 when an error stopped the commands or\n"
    "a save (the result so far is printed, the message goes to standard error); 2 for a usage\n"
    "error.\n"
    "\n"
    "COMMAND is a command's title as the result pane shows it (A^x and B^x for the powers),\n"
    "or Auto for all of them:\n";

struct UsageError {
    std::string message;
};

// The text of a pane file. Any reading error is a usage error naming the file and the reason.
std::string ReadFileText(const std::string& path, std::istream& in) {
    if (path == "-") {
        // Read in blocks, so that running out of memory throws instead of cutting the text.
        std::string text;
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
            text.append(buf, static_cast<size_t>(in.gcount()));
        return text;
    }
    auto fail = [&](int err) {
        return UsageError{"cannot read file '" + path + "': " + std::strerror(err)};
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) throw fail(errno);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

void PrintList(std::ostream& out) {
    for (const auto& c : Unit1::Commands()) out << c.title << '\n';
    out << "Auto\n";
}

// The result pane, line by line: no copy of the whole text is needed, so it still prints
// when memory has run out.
void PrintResult(const Unit1::Calculator& calc, std::ostream& out, bool crlf) {
    for (const auto& line : calc.result.Lines()) out << line << (crlf ? "\r\n" : "\n");
    out.flush();
}

} // namespace

namespace velmora {

int RunCli(const std::vector<std::string>& args, char decimalSeparator, std::istream& in,
           std::ostream& out, std::ostream& err) {
    bool crlf = false;
    // Out of memory anywhere (reading, a command, Auto, a save, the options) ends the run
    // with the result so far and one line on standard error.
    auto outOfMemory = [&](const Unit1::Calculator* calc) {
        if (calc) PrintResult(*calc, out, crlf);
        err << "Out of memory.\n";
        err.flush();
        return 1;
    };
    try {
        std::string aFile, bFile, openFile, saveFile, saveResultFile;
        const std::string* xText = nullptr;
        const std::string* precisionText = nullptr;
        std::vector<std::string> commands;

        Unit1::Calculator calc;
        calc.decimalSeparator = decimalSeparator;
        try {
            for (size_t i = 0; i < args.size(); ++i) {
                const std::string& a = args[i];
                auto value = [&]() -> const std::string& {
                    if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                    return args[++i];
                };
                if (a == "-h" || a == "--help") {
                    out << kUsage;
                    for (const auto& c : Unit1::Commands()) out << "  " << c.title << '\n';
                    out << "  Auto\n";
                    return 0;
                } else if (a == "--version") {
                    out << "velmora-cli " << VELMORA_VERSION << '\n';
                    return 0;
                } else if (a == "--list") {
                    PrintList(out);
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
                    if (a != "Auto" && !Unit1::FindCommand(a))
                        throw UsageError{"unknown command " + a + " (see --list)"};
                    commands.push_back(a);
                }
            }
            if (!openFile.empty()) {
                struct stat st;
                if (::stat(openFile.c_str(), &st) != 0)
                    throw UsageError{"no such project file '" + openFile + "'"};
            }
            // Read the pane files before anything runs, so an unreadable file is a usage error.
            std::string aText, bText;
            if (!aFile.empty()) aText = ReadFileText(aFile, in);
            if (!bFile.empty()) bText = ReadFileText(bFile, in);

            bool refused = false;
            try {
                if (!openFile.empty()) Unit1::OpenProject(calc, openFile);
                if (!aFile.empty()) calc.ws.A.SetText(aText);
                if (!bFile.empty()) calc.ws.B.SetText(bText);
                std::string().swap(aText);
                std::string().swap(bText);
                if (xText) calc.ws.X = *xText;
                if (precisionText) {
                    calc.ws.Precision = *precisionText;
                    calc.ComboBox1Change();
                }
                for (const auto& title : commands) {
                    const Unit1::Outcome outcome = title == "Auto"
                                                       ? calc.SpeedButton49Click()
                                                       : calc.Run(*Unit1::FindCommand(title));
                    if (outcome != Unit1::Outcome::Printed) refused = true;
                }
                if (!saveFile.empty()) Unit1::SaveProject(calc, saveFile);
                if (!saveResultFile.empty()) Unit1::SaveResult(calc, saveResultFile);
            } catch (const Unit1::CalcError& e) {
                PrintResult(calc, out, crlf);
                err << e.what() << ".\n";
                return 1;
            }
            PrintResult(calc, out, crlf);
            return refused ? 3 : 0;
        } catch (const std::bad_alloc&) {
            return outOfMemory(&calc);
        } catch (const std::length_error&) {
            return outOfMemory(&calc);
        }
    } catch (const UsageError& e) {
        err << "velmora-cli: " << e.message << '\n';
        return 2;
    } catch (const std::bad_alloc&) {
        return outOfMemory(nullptr);
    } catch (const std::length_error&) {
        return outOfMemory(nullptr);
    }
}

} // namespace velmora
