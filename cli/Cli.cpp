// velmora-cli's whole run, from its arguments to its exit status, as a function of its own
// so that tests and the fuzz target drive the same path as the program.
#include "Cli.h"

#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Export.h"
#include "Unit1/Import.h"
#include "Unit1/Plot.h"
#include "Unit1/ProjectFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text ends with a colon because the --help branch of RunCli appends the command titles after
// it: the first table, then Auto, then the second table.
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
    "  --check             end each numeric result with its accuracy check\n"
    "  --plot FILE.svg     draw the last command's result as an SVG picture: eigenvalues,\n"
    "                      singular values, or a heat map of a matrix\n"
    "  --plot-kind heatmap draw a heat map of the result's matrix instead\n"
    "  --plot-part NAME    draw this part of the result (U, S, V, Q, R, L, D, ...)\n"
    "  --format FMT        print the results as text (the result pane, default), latex, csv,\n"
    "                      tsv, octave, numpy, markdown or json (one array of all blocks)\n"
    "  --digits WHICH      with --format: display (the precision's digits, default) or full\n"
    "                      (every digit the 80-bit value needs to read back the same)\n"
    "  --import-a FILE     like --a, for a matrix in CSV, TSV, Octave, NumPy or LaTeX form\n"
    "  --import-b FILE     like --b, likewise\n"
    "  --list              list the command titles\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "\n"
    "Without --a/--b both panes hold the 3 x 3 identity, as in the window at start-up.\n"
    "\n"
    "Exit status: 0 when every command printed its result; 3 when every command ran but at\n"
    "least one of them printed an error line instead; 1 when an error stopped the commands or\n"
    "a save (the result so far is printed, the message goes to standard error); 2 for a usage\n"
    "error, or a picture asked for with --plot that could not be drawn.\n"
    "\n"
    "COMMAND is a command's title as the result pane shows it (A^x and B^x for the powers),\n"
    "or Auto for the 43 of the button grid; the commands after Auto run only when named:\n";

// Thrown for every mistake on the command line or in reaching its files; RunCli's outer handler
// prints the message after the program's name and returns exit status 2.
struct UsageError {
    std::string message;
};

// The text of a pane file. Any reading error is a usage error naming the file and the reason.
std::string ReadFileText(const std::string& path, std::istream& in) {
    // "-" reads from the stream RunCli was given instead of from a file, so the caller decides
    // what standard input is.
    if (path == "-") {
        // Read in blocks, so that running out of memory throws instead of cutting the text.
        std::string text;
        char buf[65536];
        // read fails on the last, short block but still sets gcount, so that block is appended
        // before the loop stops. With 70000 bytes waiting, the first pass appends 65536, the
        // second read fails with gcount 4464 and appends those, and the third has gcount 0 and
        // ends the loop.
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
            text.append(buf, static_cast<size_t>(in.gcount()));
        return text;
    }
    // Builds the UsageError from an errno value, which is why each call below passes errno (or
    // EISDIR) at once, before another call can change it.
    auto fail = [&](int err) {
        return UsageError{"cannot read file '" + path + "': " + std::strerror(err)};
    };
    // O_CLOEXEC keeps the descriptor out of any child process, and O_NOCTTY stops a terminal
    // device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw fail(errno);
    // Closes the descriptor on every way out of the function from here on, the throws below
    // included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) throw fail(errno);
    // A directory opens without error for reading, so it is turned away here with the reason
    // EISDIR.
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    std::string text;
    char buf[65536];
    // Reads until read returns 0 at end of file; a read interrupted by a signal (EINTR) is
    // retried, and any other error becomes a usage error.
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

// Same order as the --help listing: the first table, then Auto, then the second table.
void PrintList(std::ostream& out) {
    for (const auto& c : Unit1::Commands()) out << c.title << '\n';
    out << "Auto\n";
    for (const auto& c : Unit1::MoreCommands()) out << c.title << '\n';
}

// A command of either table by its title; nullptr when there is none.
const Unit1::CommandInfo* Lookup(const std::string& title) {
    // The first table wins when a title is in both.
    if (const Unit1::CommandInfo* c = Unit1::FindCommand(title)) return c;
    return Unit1::FindMoreCommand(title);
}

// ---- Pictures: --plot, --plot-kind, --plot-part ----
struct PlotRequest {
    std::string file, kind, part;
};

// Takes args[i] (and its value) when it is a picture option.
bool TakePlotOption(const std::vector<std::string>& args, size_t& i, PlotRequest& plot) {
    // Points slot at the field the option fills, or is nullptr when args[i] is not a picture
    // option, so one path below takes the value for all three options.
    std::string* slot = args[i] == "--plot"        ? &plot.file
                        : args[i] == "--plot-kind" ? &plot.kind
                        : args[i] == "--plot-part" ? &plot.part
                                                   : nullptr;
    if (!slot) return false;
    // An option given as the last argument, with no value after it, is a usage error.
    if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
    *slot = args[++i];
    // After ++i, args[i - 1] is the option's own name. Only heatmap is accepted, so any other kind
    // fails while the line is read, before any command runs.
    if (args[i - 1] == "--plot-kind" && plot.kind != "heatmap")
        throw UsageError{"unknown --plot-kind " + plot.kind + " (heatmap is the one there is)"};
    return true;
}

// --plot-kind and --plot-part mean nothing without a file. With --plot, recordBlocks is switched
// on before the commands run, because the picture is made from the last recorded block.
void CheckPlotRequest(const PlotRequest& plot, Unit1::Calculator& calc) {
    if (plot.file.empty() && (!plot.kind.empty() || !plot.part.empty()))
        throw UsageError{"--plot-kind and --plot-part need --plot FILE.svg"};
    if (!plot.file.empty()) calc.recordBlocks = true;
}

// Writes the picture of the last result; 0 when written, 2 with a message when not.
int WritePlot(const PlotRequest& plot, const Unit1::Calculator& calc, std::ostream& err) {
    // Only NoPicture is caught here; any other exception thrown while the picture is made leaves
    // this function for RunCli's handlers.
    try {
        const auto style =
            plot.kind == "heatmap" ? Unit1::PlotStyle::HeatMap : Unit1::PlotStyle::Default;
        const std::string svg =
            Unit1::PlotSvg(Unit1::PlotOfLastBlock(calc, style, plot.part), calc.decimalSeparator);
        // The SVG text is complete before the file is opened, so a picture that cannot be made
        // leaves any existing file as it was. binary writes the bytes unchanged and trunc replaces
        // the earlier content.
        std::ofstream file(plot.file, std::ios::binary | std::ios::trunc);
        // Both the write and the flush must succeed, so an error that shows only when the buffer
        // reaches the file still returns 2.
        if (!file || !file.write(svg.data(), static_cast<std::streamsize>(svg.size())).flush()) {
            err << "velmora-cli: cannot write the picture to '" << plot.file << "'\n";
            return 2;
        }
    } catch (const Unit1::NoPicture& e) {
        err << "velmora-cli: " << e.what() << '\n';
        return 2;
    }
    return 0;
}

// ---- Results and matrices in other tools' formats ----
struct Travel {
    // Text means the result pane is printed as it stands; any other format prints the recorded
    // blocks through ExportBlocks.
    Unit1::ExportFormat format = Unit1::ExportFormat::Text;
    // Empty when --digits was not given, otherwise "full" or "display"; Check relies on empty to
    // tell these apart.
    std::string digits;
    // Paths of the files to import, empty when not given. RunCli reads them and hands their text
    // to Apply.
    std::string importA, importB;

    // Takes the option args[i] (and its value) when it is one of these.
    bool Take(const std::vector<std::string>& args, size_t& i) {
        const std::string& a = args[i];
        // Any other argument is left for the next test in RunCli's chain, with i unchanged.
        if (a != "--format" && a != "--digits" && a != "--import-a" && a != "--import-b")
            return false;
        if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
        const std::string& v = args[++i];
        // ExportFormatByName returns false for an unknown name, which becomes a usage error that
        // lists the accepted names.
        if (a == "--format" && !Unit1::ExportFormatByName(v, format))
            throw UsageError{"unknown format " + v +
                             " (text, latex, csv, tsv, octave, numpy, markdown, json)"};
        if (a == "--digits") {
            if (v != "full" && v != "display")
                throw UsageError{"--digits takes full or display, not " + v};
            digits = v;
        }
        if (a == "--import-a") importA = v;
        if (a == "--import-b") importB = v;
        return true;
    }
    // Called once, after every argument is taken, because --digits and --format may come in either
    // order. An explicit --format text together with --digits is refused as well.
    void Check() const {
        if (!digits.empty() && format == Unit1::ExportFormat::Text)
            throw UsageError{"--digits applies to --format other than text"};
    }
    bool Exporting() const { return format != Unit1::ExportFormat::Text; }

    // A pane from an imported file; a note when the text could have been read another way.
    static void Import(Unit1::Calculator& calc, Unit1::TextPane& pane, const std::string& text,
                       std::ostream& err) {
        // The import reads with the calculator's decimal separator, the one RunCli was given.
        const Unit1::ImportResult r = Unit1::ImportMatrix(text, calc.decimalSeparator);
        if (!r.note.empty()) err << "velmora-cli: " << r.note << ".\n";
        pane.SetText(r.paneText);
    }
    // Runs after --a and --b have filled the panes, so an imported matrix replaces whatever --a or
    // --b put in the same pane.
    void Apply(Unit1::Calculator& calc, const std::string& aText, const std::string& bText,
               std::ostream& err) const {
        if (!importA.empty()) Import(calc, calc.ws.A, aText, err);
        if (!importB.empty()) Import(calc, calc.ws.B, bText, err);
    }
};

// The result pane, line by line: no copy of the whole text is needed, so it still prints
// when memory has run out.
void PrintResult(const Unit1::Calculator& calc, std::ostream& out, bool crlf) {
    // Lines() lets each line be written on its own, and crlf picks the line end. The flush puts
    // the result out before the out-of-memory path writes its message to err.
    for (const auto& line : calc.result.Lines()) out << line << (crlf ? "\r\n" : "\n");
    out.flush();
}

// The result pane, or with --format its blocks in that format.
void PrintOutput(const Unit1::Calculator& calc, const Travel& travel, std::ostream& out,
                 bool crlf) {
    // Without --format the result pane prints exactly as PrintResult writes it.
    if (!travel.Exporting()) return PrintResult(calc, out, crlf);
    Unit1::ExportOptions o;
    o.format = travel.format;
    // "display" and an absent --digits both give the display digits; only "full" sets fullDigits.
    o.fullDigits = travel.digits == "full";
    o.precisionFactor = calc.reg.PrecisionFactor;
    o.decimalSeparator = calc.decimalSeparator;
    const std::string text = Unit1::ExportBlocks(calc.blocks, o);
    // With --crlf each newline of the exported text becomes CR LF; every other character is copied
    // unchanged.
    for (char ch : text) ch == '\n' && crlf ? out << "\r\n" : out << ch;
    out.flush();
}

} // namespace

namespace velmora {

// All arguments are taken first, then the checks and the file reads, then the work in its fixed
// order, then the printing and the picture. The nested try blocks set the exit status: CalcError
// gives 1 after printing the output so far, out of memory with a calculator gives 1 after its
// result, UsageError gives 2, and out of memory before the calculator exists gives 1 with the
// message alone.
int RunCli(const std::vector<std::string>& args, char decimalSeparator, std::istream& in,
           std::ostream& out, std::ostream& err) {
    // Declared outside every try so that outOfMemory can still honour the --crlf choice taken
    // before memory ran out.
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
        // These point into args, which outlives the run, so the values of --x and --precision need
        // no copies; null means the option was not given and the Workspace value stays.
        const std::string* xText = nullptr;
        const std::string* precisionText = nullptr;
        std::vector<std::string> commands;
        PlotRequest plot;
        Travel travel;

        // Built inside the outer try, so a bad_alloc from the constructor reaches the outer
        // handler, where there is no calculator to print.
        Unit1::Calculator calc;
        calc.decimalSeparator = decimalSeparator;
        try {
            for (size_t i = 0; i < args.size(); ++i) {
                const std::string& a = args[i];
                // Takes the value after option a and moves i past it, so the loop never reads that
                // value as a command.
                auto value = [&]() -> const std::string& {
                    if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                    return args[++i];
                };
                // --help, --version and --list print and return 0 at once, even when other options
                // or commands came before them.
                if (a == "-h" || a == "--help") {
                    out << kUsage;
                    for (const auto& c : Unit1::Commands()) out << "  " << c.title << '\n';
                    out << "  Auto\n";
                    for (const auto& c : Unit1::MoreCommands()) out << "  " << c.title << '\n';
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
                } else if (a == "--check") {
                    calc.checkResults = true;
                } else if (TakePlotOption(args, i, plot) || travel.Take(args, i)) {
                } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
                    // Only arguments starting with "--" are unknown options here; "-x" or a lone
                    // "-" goes on to the command lookup and fails there as an unknown command.
                    throw UsageError{"unknown option " + a};
                } else {
                    // Titles are checked while the line is read, so a misspelled command stops the
                    // run before any file is read or any command runs.
                    if (a != "Auto" && !Lookup(a))
                        throw UsageError{"unknown command " + a + " (see --list)"};
                    commands.push_back(a);
                }
            }
            CheckPlotRequest(plot, calc);
            travel.Check();
            // Exporting needs the blocks each command records, as a picture does.
            if (travel.Exporting()) calc.recordBlocks = true;
            // Only the project file's existence is checked here, so a missing file is a usage
            // error with status 2; loading it waits for the inner try below.
            if (!openFile.empty()) {
                struct stat st;
                if (::stat(openFile.c_str(), &st) != 0)
                    throw UsageError{"no such project file '" + openFile + "'"};
            }
            // Read the pane files before anything runs, so an unreadable file is a usage error.
            std::string aText, bText;
            if (!aFile.empty()) aText = ReadFileText(aFile, in);
            if (!bFile.empty()) bText = ReadFileText(bFile, in);
            // Imported files are read at the same stage as the pane files, so an unreadable import
            // file is a usage error too.
            const std::string importAText =
                travel.importA.empty() ? "" : ReadFileText(travel.importA, in);
            const std::string importBText =
                travel.importB.empty() ? "" : ReadFileText(travel.importB, in);

            // Set when any command returns an outcome other than Printed. It turns a run that
            // otherwise succeeds into exit status 3.
            bool refused = false;
            try {
                if (!openFile.empty()) Unit1::OpenProject(calc, openFile);
                if (!aFile.empty()) calc.ws.A.SetText(aText);
                if (!bFile.empty()) calc.ws.B.SetText(bText);
                // Swapping with an empty string frees the buffers, since the panes now hold the
                // text, so the commands run with that memory returned.
                std::string().swap(aText);
                std::string().swap(bText);
                // Imports come after --a and --b and before --x and --precision.
                travel.Apply(calc, importAText, importBText, err);
                if (xText) calc.ws.X = *xText;
                if (precisionText) {
                    calc.ws.Precision = *precisionText;
                    // ComboBox1Change is called only after the new Precision text is set, so it
                    // works on that text.
                    calc.ComboBox1Change();
                }
                for (const auto& title : commands) {
                    const Unit1::Outcome outcome =
                        title == "Auto" ? calc.SpeedButton49Click() : calc.Run(*Lookup(title));
                    if (outcome != Unit1::Outcome::Printed) refused = true;
                }
                // Saves run only after every command, and a CalcError from a save stops the run in
                // the same way as one from a command.
                if (!saveFile.empty()) Unit1::SaveProject(calc, saveFile);
                if (!saveResultFile.empty()) Unit1::SaveResult(calc, saveResultFile);
            } catch (const Unit1::CalcError& e) {
                // The output so far is printed before the message, so the results of the commands
                // that ran are kept.
                PrintOutput(calc, travel, out, crlf);
                err << e.what() << ".\n";
                return 1;
            }
            PrintOutput(calc, travel, out, crlf);
            // The picture is drawn after the output is printed. A picture that cannot be drawn
            // makes the status 2, even when a command was refused.
            if (!plot.file.empty() && WritePlot(plot, calc, err) != 0) return 2;
            return refused ? 3 : 0;
        } catch (const std::bad_alloc&) {
            // The calculator still exists here, so the result so far is printed before the
            // message. length_error is handled the same way, as a string or vector that could not
            // grow.
            return outOfMemory(&calc);
        } catch (const std::length_error&) {
            return outOfMemory(&calc);
        }
    } catch (const UsageError& e) {
        err << "velmora-cli: " << e.message << '\n';
        return 2;
    } catch (const std::bad_alloc&) {
        // No calculator is in scope here, so only the message is written.
        return outOfMemory(nullptr);
    } catch (const std::length_error&) {
        return outOfMemory(nullptr);
    }
}

} // namespace velmora
