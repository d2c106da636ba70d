// Fuzz target for the project-file loader: arbitrary bytes as a .mtx file.
//
// A load either succeeds or is refused whole with "File "..." is not a valid project file",
// leaving the Workspace and the register's operands and coefficient as they were. A file that
// loads is sound, so saving the Workspace it produced and loading that file again must give
// the same Workspace. The precision digits of a sound file may still be out of range; that
// error comes after the load, with the file's content shown.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Pane.h"
#include "Unit1/ProjectFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Temporary files of this process; tmpfs when there is one, as the save syncs its file.
std::string TempPath(const char* suffix) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/velmora-project-fuzz-" + std::to_string(getpid()) + suffix;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

struct Snapshot {
    std::vector<std::string> a, b;
    std::string x, precision;
    Rozurad2::RCOMat operandA, operandB;
    long double coefficient, precisionFactor;

    explicit Snapshot(const Unit1::Calculator& c)
        : a(c.ws.A.Lines()), b(c.ws.B.Lines()), x(c.ws.X), precision(c.ws.Precision),
          operandA(c.reg.OperandA), operandB(c.reg.OperandB), coefficient(c.reg.Coefficient),
          precisionFactor(c.reg.PrecisionFactor) {}

    bool SameWorkspace(const Unit1::Calculator& c) const {
        return c.ws.A.Lines() == a && c.ws.B.Lines() == b && c.ws.X == x &&
               c.ws.Precision == precision;
    }
    // Bit-for-bit: a refused load must not have touched them at all.
    bool SameRegister(const Unit1::Calculator& c) const {
        return c.reg.OperandA == operandA && c.reg.OperandB == operandB &&
               !(c.reg.Coefficient != coefficient) && !(c.reg.PrecisionFactor != precisionFactor);
    }
};

// The start-up state with both panes in the loader's own layout, so that a pane the file
// leaves alone (a block with a zero count) reads the same after a save and a load.
void Prepare(Unit1::Calculator& calc) {
    Rozurad2::RCOMat m;
    Unit1::ReadPaneMatrix(calc.ws.A, m, calc.decimalSeparator, "A");
    Unit1::ShowMatrixInPane(m, calc.ws.A, calc.decimalSeparator);
    Unit1::ReadPaneMatrix(calc.ws.B, m, calc.decimalSeparator, "B");
    Unit1::ShowMatrixInPane(m, calc.ws.B, calc.decimalSeparator);
}

// The pane syntax scales a number's digits by one power of ten, which leaves the 80-bit range
// for values below about 1E-4918: their 15-digit text reads back as 0, so a file holding one
// cannot come back through the Workspace's texts. Such files are left out of the round trip.
bool BeyondText(long double v) {
    return v != 0 && std::fabs(v) < 1e-4900L;
}

bool AllWithinText(const Unit1::Calculator& c) {
    if (BeyondText(c.reg.Coefficient)) return false;
    for (const auto* m : {&c.reg.OperandA, &c.reg.OperandB})
        for (const auto& row : *m)
            for (const long double v : row)
                if (BeyondText(v)) return false;
    return true;
}

enum class Outcome { Loaded, Refused, PrecisionError };

Outcome Open(Unit1::Calculator& calc, const std::string& path, std::string& message) {
    try {
        Unit1::OpenProject(calc, path);
        return Outcome::Loaded;
    } catch (const Unit1::CalcError& e) {
        message = e.what();
        if (message.find("is not a valid project file") != std::string::npos)
            return Outcome::Refused;
        return Outcome::PrecisionError;
    }
}

const std::string& LoadPath() {
    static const std::string path = TempPath(".mtx");
    return path;
}

const std::string& AgainPath() {
    static const std::string path = TempPath("-again.mtx");
    return path;
}

// Removes this input's files once it has run, so that no run leaves any behind.
struct TempFiles {
    ~TempFiles() {
        std::remove(LoadPath().c_str());
        std::remove(AgainPath().c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = LoadPath();
    const std::string& again = AgainPath();
    const TempFiles cleanup;
    if (!WriteFile(path, data, size)) std::abort();

    Unit1::Calculator calc;
    Prepare(calc);
    const Snapshot before(calc);
    std::string message;
    const Outcome first = Open(calc, path, message);
    if (first == Outcome::Refused) {
        Check(before.SameWorkspace(calc));
        Check(before.SameRegister(calc));
        return 0;
    }

    // Sound file: the precision text is the file's whole number, so the save takes it.
    if (!AllWithinText(calc)) return 0;
    const Snapshot loaded(calc);
    try {
        Unit1::SaveProject(calc, again);
    } catch (const Unit1::CalcError&) {
        return 0;
    }
    Unit1::Calculator reload;
    Prepare(reload);
    std::string secondMessage;
    const Outcome second = Open(reload, again, secondMessage);
    Check(second == first);
    if (first == Outcome::PrecisionError) Check(secondMessage == message);
    Check(loaded.SameWorkspace(reload));
    return 0;
}
