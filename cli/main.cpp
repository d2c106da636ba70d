// velmora-cli: runs the calculator's commands without a display and prints the result pane.
//
//   velmora-cli [options] COMMAND...
//
// Options take effect in a fixed order whatever their order on the line: --open, then
// --a/--b/--x/--precision, then the commands, then --save and --save-result.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Export.h"
#include "Unit1/Import.h"
#include "Unit1/Plot.h"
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
    "COMMAND is a command's title as the result pane shows it (A^x and B^x for the powers),\n"
    "or Auto for the 43 of the button grid; the commands after Auto run only when named:\n";

struct UsageError {
    std::string message;
};

std::string ReadFileText(const std::string& path) {
    if (path == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        return ss.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{"cannot read file '" + path + "'"};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintList(std::ostream& out) {
    for (const auto& c : Unit1::Commands()) out << c.title << '\n';
    out << "Auto\n";
    for (const auto& c : Unit1::MoreCommands()) out << c.title << '\n';
}

// A command of either table by its title; nullptr when there is none.
const Unit1::CommandInfo* Lookup(const std::string& title) {
    if (const Unit1::CommandInfo* c = Unit1::FindCommand(title)) return c;
    return Unit1::FindMoreCommand(title);
}

char LocaleDecimalSeparator() {
    const struct lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1])
        return lc->decimal_point[0];
    return '.';
}

// ---- Pictures: --plot, --plot-kind, --plot-part ----
struct PlotRequest {
    std::string file, kind, part;
};

// Takes args[i] (and its value) when it is a picture option.
bool TakePlotOption(const std::vector<std::string>& args, size_t& i, PlotRequest& plot) {
    std::string* slot = args[i] == "--plot"        ? &plot.file
                        : args[i] == "--plot-kind" ? &plot.kind
                        : args[i] == "--plot-part" ? &plot.part
                                                   : nullptr;
    if (!slot) return false;
    if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
    *slot = args[++i];
    if (args[i - 1] == "--plot-kind" && plot.kind != "heatmap")
        throw UsageError{"unknown --plot-kind " + plot.kind + " (heatmap is the one there is)"};
    return true;
}

void CheckPlotRequest(const PlotRequest& plot, Unit1::Calculator& calc) {
    if (plot.file.empty() && (!plot.kind.empty() || !plot.part.empty()))
        throw UsageError{"--plot-kind and --plot-part need --plot FILE.svg"};
    if (!plot.file.empty()) calc.recordBlocks = true;
}

// Writes the picture of the last result; 0 when written, 2 with a message when not.
int WritePlot(const PlotRequest& plot, const Unit1::Calculator& calc) {
    try {
        const auto style =
            plot.kind == "heatmap" ? Unit1::PlotStyle::HeatMap : Unit1::PlotStyle::Default;
        const std::string svg =
            Unit1::PlotSvg(Unit1::PlotOfLastBlock(calc, style, plot.part), calc.decimalSeparator);
        std::ofstream out(plot.file, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(svg.data(), static_cast<std::streamsize>(svg.size())).flush()) {
            std::cerr << "velmora-cli: cannot write the picture to '" << plot.file << "'\n";
            return 2;
        }
    } catch (const Unit1::NoPicture& e) {
        std::cerr << "velmora-cli: " << e.what() << '\n';
        return 2;
    }
    return 0;
}
// ---- end of pictures ----

// ---- Results and matrices in other tools' formats ---------------------------------------------

struct Travel {
    Unit1::ExportFormat format = Unit1::ExportFormat::Text;
    std::string digits;
    std::string importA, importB;

    // Takes the option args[i] (and its value) when it is one of these.
    bool Take(const std::vector<std::string>& args, size_t& i) {
        const std::string& a = args[i];
        if (a != "--format" && a != "--digits" && a != "--import-a" && a != "--import-b")
            return false;
        if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
        const std::string& v = args[++i];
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
    void Check() const {
        if (!digits.empty() && format == Unit1::ExportFormat::Text)
            throw UsageError{"--digits applies to --format other than text"};
    }
    bool Exporting() const { return format != Unit1::ExportFormat::Text; }

    // A pane from an imported file; a note when the text could have been read another way.
    static void Import(Unit1::Calculator& calc, Unit1::TextPane& pane, const std::string& text) {
        const Unit1::ImportResult r = Unit1::ImportMatrix(text, calc.decimalSeparator);
        if (!r.note.empty()) std::cerr << "velmora-cli: " << r.note << ".\n";
        pane.SetText(r.paneText);
    }
    void Apply(Unit1::Calculator& calc, const std::string& aText, const std::string& bText) const {
        if (!importA.empty()) Import(calc, calc.ws.A, aText);
        if (!importB.empty()) Import(calc, calc.ws.B, bText);
    }

    // What is printed at the end: the result pane, or its blocks in the chosen format.
    std::string Output(const Unit1::Calculator& calc, bool crlf) const {
        if (!Exporting()) return calc.result.Text(crlf ? "\r\n" : "\n");
        Unit1::ExportOptions o;
        o.format = format;
        o.fullDigits = digits == "full";
        o.precisionFactor = calc.reg.PrecisionFactor;
        o.decimalSeparator = calc.decimalSeparator;
        std::string out = Unit1::ExportBlocks(calc.blocks, o);
        if (!crlf) return out;
        std::string withCr;
        for (char ch : out) withCr += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return withCr;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string aFile, bFile, openFile, saveFile, saveResultFile;
    const std::string* xText = nullptr;
    const std::string* precisionText = nullptr;
    bool crlf = false;
    PlotRequest plot;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> commands;
    Travel travel;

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
                for (const auto& c : Unit1::MoreCommands()) std::cout << "  " << c.title << '\n';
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
            } else if (TakePlotOption(args, i, plot) || travel.Take(args, i)) {
            } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
                throw UsageError{"unknown option " + a};
            } else {
                if (a != "Auto" && !Lookup(a))
                    throw UsageError{"unknown command " + a + " (see --list)"};
                commands.push_back(a);
            }
        }
        CheckPlotRequest(plot, calc);
        if (!openFile.empty()) {
            struct stat st;
            if (stat(openFile.c_str(), &st) != 0)
                throw UsageError{"no such project file '" + openFile + "'"};
        }
        // Read the pane files before anything runs, so an unreadable file is a usage error.
        std::string aText, bText;
        if (!aFile.empty()) aText = ReadFileText(aFile);
        if (!bFile.empty()) bText = ReadFileText(bFile);
        travel.Check();
        if (travel.Exporting()) calc.recordBlocks = true;
        const std::string importAText = travel.importA.empty() ? "" : ReadFileText(travel.importA);
        const std::string importBText = travel.importB.empty() ? "" : ReadFileText(travel.importB);

        try {
            if (!openFile.empty()) Unit1::OpenProject(calc, openFile);
            if (!aFile.empty()) calc.ws.A.SetText(aText);
            if (!bFile.empty()) calc.ws.B.SetText(bText);
            travel.Apply(calc, importAText, importBText);
            if (xText) calc.ws.X = *xText;
            if (precisionText) {
                calc.ws.Precision = *precisionText;
                calc.ComboBox1Change();
            }
            for (const auto& title : commands) {
                if (title == "Auto")
                    calc.SpeedButton49Click();
                else
                    calc.Run(*Lookup(title));
            }
            if (!saveFile.empty()) Unit1::SaveProject(calc, saveFile);
            if (!saveResultFile.empty()) Unit1::SaveResult(calc, saveResultFile);
        } catch (const Unit1::CalcError& e) {
            std::cout << travel.Output(calc, crlf);
            std::cout.flush();
            std::cerr << e.what() << ".\n";
            return 1;
        }
    } catch (const UsageError& e) {
        std::cerr << "velmora-cli: " << e.message << '\n';
        return 2;
    }
    std::cout << travel.Output(calc, crlf);
    if (!plot.file.empty()) {
        std::cout.flush();
        return WritePlot(plot, calc);
    }
    return 0;
}
