// Project files (.mtx), the 80-bit byte layout and the result export.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/ProjectFile.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::ErrorOf;
using Unit1::CalcError;
using Unit1::Calculator;

// Returns the ten bytes PutExtended writes for v, so an encoding can be compared with a literal
// array; for 1.0L that is the image ByteImages expects, ending 0x80, 0xFF, 0x3F.
Bytes Ext(long double v) {
    unsigned char b[10];
    Unit1::PutExtended(v, b);
    return Bytes(b, b + 10);
}

// Little-endian, low byte first; casting through uint32_t gives negatives their two's-complement
// bytes, so Int32(-16) is {0xF0, 0xFF, 0xFF, 0xFF} and Int32(3) is {3, 0, 0, 0}.
Bytes Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

// Joins the parts in the order given; an empty list gives an empty vector, and a single part is
// simply copied.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The start-up identity as a matrix block: counts 3 and 3, then 1.0 on the diagonal and ten
// zero bytes elsewhere.
Bytes IdentityBlock() {
    // The same ten bytes ByteImages checks for 1.0L.
    const Bytes one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    // A single part holding both counts, rows then columns, each a little-endian 32-bit 3; the
    // block is 8 + 9 × 10 = 98 bytes.
    Bytes out = Cat({{3, 0, 0, 0, 3, 0, 0, 0}});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Elements go row by row (i outer, j inner), so the ones sit at element positions 0, 4
            // and 8.
            const Bytes e = i == j ? one : Bytes(10, 0);
            out.insert(out.end(), e.begin(), e.end());
        }
    return out;
}

// What a project open may change, and what it must leave alone.
struct Snapshot {
    // Pane contents are taken as line vectors, so a rewrite of the same text in another layout
    // still counts as a change.
    std::vector<std::string> a, b, result;
    std::string x, precision;
    Rozurad2::RCOMat operandA, operandB;
    long double coefficient, factor;
    Unit1::ResultKind kind;

    // Copies every field at construction, so a snapshot taken before an open and one taken after
    // show whether the open touched anything.
    explicit Snapshot(const Calculator& c)
        : a(c.ws.A.Lines()), b(c.ws.B.Lines()), result(c.result.Lines()), x(c.ws.X),
          precision(c.ws.Precision), operandA(c.reg.OperandA), operandB(c.reg.OperandB),
          coefficient(c.reg.Coefficient), factor(c.reg.PrecisionFactor), kind(c.reg.Kind) {}
    // Each field must match exactly, long doubles included, so even a re-parse that rounds a
    // register differently counts as a change.
    bool operator==(const Snapshot& o) const {
        return a == o.a && b == o.b && result == o.result && x == o.x && precision == o.precision &&
               operandA == o.operandA && operandB == o.operandB && coefficient == o.coefficient &&
               factor == o.factor && kind == o.kind;
    }
};

// A Unix socket bound at path, as a server leaves one in a folder.
int BindSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf keeps the copy inside sun_path and NUL-terminated; the folder paths used here are
    // short.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // EXPECT rather than ASSERT because the function returns a value; a failed bind is recorded
    // and the descriptor still comes back.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    // The caller closes the descriptor; the socket's folder entry stays until TearDown removes the
    // folder.
    return fd;
}

// On a FIFO, opening for reading waits for a writer and the read runs until that writer closes, so
// the reader thread returns only once the save is done.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Closes a folder to new entries while it lives: the immutable flag where the file system
// and the user allow it, otherwise (an unprivileged user) the folder's write permission.
struct FolderLock {
    std::string path;
    // True only when the immutable flag was set, which tells Unlock which of the two closings to
    // undo.
    bool immutable = false;
    // True when either closing worked; a test skips when neither did.
    bool locked = false;
    explicit FolderLock(std::string p) : path(std::move(p)) {
        // The folder is opened read-only only to get a descriptor for the flag ioctls.
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The current flags are read first and the immutable bit is added, so the other attribute
        // flags are written back unchanged.
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // Setting the flag needs file-system support and the privilege to change it; when
            // either is missing the ioctl fails and immutable stays false.
            immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) close(fd);
        // The superuser ignores permission bits, so the chmod fallback is tried only for other
        // users; 0555 removes write permission for everyone, which stops new entries.
        locked = immutable || (geteuid() != 0 && chmod(path.c_str(), 0555) == 0);
    }
    void Unlock() {
        // Clearing locked first makes Unlock idempotent, so an explicit call and the destructor
        // never undo twice.
        if (!locked) return;
        locked = false;
        if (!immutable) {
            // The fallback restores 0755 so that TearDown's remove_all can delete entries in the
            // folder again.
            chmod(path.c_str(), 0755);
            return;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Only the immutable bit is cleared; an immutable folder cannot be emptied, so this
            // must run before TearDown.
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
    // The lock is a local in the test body, so this runs before TearDown removes the folder.
    ~FolderLock() { Unlock(); }
};

class ProjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array,
        // not a literal.
        char tmpl[] = "/tmp/velmora-project-XXXXXX";
        // A failure here stops the test before it uses an empty dir_.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static Bytes Read(const std::string& path) {
        // A missing file yields an empty vector, because the unopened stream reads as at end at
        // once.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const Bytes& bytes) {
        // Creates or truncates the file, so earlier content never lingers past the new bytes.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // The names in the folder: a failed save must leave no temporary file behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        // directory_iterator gives no particular order; the listings compared here have one entry,
        // so order does not matter.
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    // A calculator whose every field differs from the start-up state.
    static void Disturb(Calculator& c) {
        c.ws.A.SetText("7 8\n9 10\n");
        c.ws.B.SetText("-1\n");
        c.ws.X = "2.5";
        c.ws.Precision = "5";
        // Called after the precision text is set; the fields assigned after it are set directly,
        // so their values stand whatever this call changes in the registers.
        c.ComboBox1Change();
        c.result.SetText("earlier\n");
        c.reg.OperandA = {{4, 5}};
        c.reg.OperandB = {{6}, {7}};
        c.reg.Coefficient = 9;
        c.reg.Kind = Unit1::rkSVD;
    }

    fs::path dir_;
};

// ---- The 80-bit layout ----------------------------------------------------------------------

TEST(ProjectExtended, ByteImages) {
    // The smallest subnormal, whose image has only the lowest mantissa bit set.
    const long double denormMin = std::numeric_limits<long double>::denorm_min();
    const struct {
        long double v;
        Bytes bytes;
    } cases[] = {
        {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {0.0L, Bytes(10, 0)},
        {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {-2.5L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
        {LDBL_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}},
        {LDBL_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00}},
        {denormMin, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {LDBL_MIN - denormMin, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}},
        {std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
    };
    // Each case checks the encoding, the decoding and the sign separately, because -0.0L == 0.0L
    // would let a lost sign pass the value check.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.v));
        EXPECT_EQ(Ext(c.v), c.bytes);
        const long double back = Unit1::GetExtended(c.bytes.data());
        EXPECT_EQ(back, c.v);
        // signbit is the only check that tells -0.0 from 0.0.
        EXPECT_EQ(std::signbit(back), std::signbit(c.v));
    }
}

TEST(ProjectExtended, AwkwardValuesRoundTripBitForBit) {
    const long double denormMin = std::numeric_limits<long double>::denorm_min();
    // Includes subnormals (denormMin, LDBL_MIN / 3), both range ends, values with no exact binary
    // form and negative zero.
    const long double values[] = {
        denormMin, -denormMin, LDBL_MIN / 3,         LDBL_MIN, -LDBL_MAX, LDBL_MAX, LDBL_EPSILON,
        0.1L,      -1.0L / 3,  123456789.987654321L, -0.0L,
    };
    for (long double v : values) {
        SCOPED_TRACE(static_cast<double>(v));
        const Bytes b = Ext(v);
        const long double back = Unit1::GetExtended(b.data());
        EXPECT_EQ(back, v);
        EXPECT_EQ(std::signbit(back), std::signbit(v));
        // Re-encoding the decoded value must give the same ten bytes, which shows the round trip
        // is bit for bit and not merely equal in value.
        EXPECT_EQ(Ext(back), b);
    }
}

// Encodings this program never writes: NaNs and the encodings the FPU refuses read as NaN,
// pseudo-denormals by the value of their bits.
TEST(ProjectExtended, SpecialEncodings) {
    // value is read only when nan is false.
    const struct {
        const char* what;
        Bytes bytes;
        bool nan;
        long double value;
    } cases[] = {
        {"negative infinity",
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF},
         false,
         -std::numeric_limits<long double>::infinity()},
        {"quiet NaN", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}, true, 0},
        {"signalling NaN", {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, true, 0},
        {"pseudo-infinity", {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, true, 0},
        {"unnormal", {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}, true, 0},
        {"pseudo-zero", {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x3F}, true, 0},
        {"pseudo-denormal", {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}, false, LDBL_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long double v = Unit1::GetExtended(c.bytes.data());
        // A NaN never compares equal, even to itself, so NaN cases are checked with isnan.
        if (c.nan)
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_EQ(v, c.value);
    }
}

// ---- Showing a matrix -----------------------------------------------------------------------

TEST(ProjectShow, OneLinePerRowEachElementAfterABlank) {
    Unit1::TextPane pane;
    pane.SetText("old text\n");
    // Each row becomes one line with a blank before every element, and the old text is replaced,
    // not appended to.
    Unit1::ShowMatrixInPane({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, pane, '.');
    EXPECT_EQ(pane.Lines(), (std::vector<std::string>{" 1 0 0", " 0 1 0", " 0 0 1"}));

    // The third argument is the decimal separator; -1/3 shows as fifteen significant digits.
    Unit1::ShowMatrixInPane({{0.5L, -1.0L / 3}}, pane, ',');
    EXPECT_EQ(pane.Lines(), (std::vector<std::string>{" 0,5 -0,333333333333333"}));

    // An empty matrix clears the pane to no lines at all.
    Unit1::ShowMatrixInPane({}, pane, '.');
    EXPECT_EQ(pane.LineCount(), 0);
}

// ---- Saving ---------------------------------------------------------------------------------

TEST_F(ProjectTest, StartUpWorkspaceSavesByteForByte) {
    // A fresh calculator, so the file shows the start-up workspace.
    Calculator calc;
    Unit1::SaveProject(calc, Path("start.mtx"));
    // X as 1.0, precision digits 3, then A and B as identity blocks: 10 + 4 + 98 + 98 = 210 bytes.
    const Bytes want = Cat(
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, {3, 0, 0, 0}, IdentityBlock(), IdentityBlock()});
    ASSERT_EQ(want.size(), 210u);
    EXPECT_EQ(Read(Path("start.mtx")), want);
    // Saving also parses pane A into OperandA.
    EXPECT_EQ(calc.reg.OperandA, (Rozurad2::RCOMat{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // A single entry shows the save left no temporary file.
    EXPECT_EQ(Listing(), std::vector<std::string>{"start.mtx"});
}

TEST_F(ProjectTest, PrecisionDigitsForms) {
    // Accepted forms are decimal, $ or 0x/0X hex, a sign before the prefix, and leading but not
    // trailing blanks, each within the 32-bit range.
    const struct {
        const char* text;
        int32_t digits;
    } accepted[] = {{"8", 8},
                    {"$10", 16},
                    {"0x10", 16},
                    {"0XfF", 255},
                    {"  -3", -3},
                    {"+7", 7},
                    {"-$10", -16},
                    {"007", 7},
                    {"2147483647", INT32_MAX},
                    {"-2147483648", INT32_MIN}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        Calculator calc;
        calc.ws.Precision = c.text;
        Unit1::SaveProject(calc, Path("p.mtx"));
        const Bytes b = Read(Path("p.mtx"));
        ASSERT_EQ(b.size(), 210u);
        // The digits follow the 10-byte X image, at bytes 10 to 13.
        EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 14), Int32(c.digits));
    }

    // Each refusal breaks one rule: no digits, a fraction or exponent, a trailing blank, a bad hex
    // form, a blank after the sign, or a value outside 32 bits.
    const char* refused[] = {"e",           "",           " ",    "3.5", "8 ",
                             "0x",          "$",          "12a",  "1e3", "2147483648",
                             "-2147483649", "$100000000", "0x-1", "- 3"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        Calculator calc;
        calc.ws.Precision = text;
        EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("refused.mtx")); }),
                  std::string("'") + text + "' is not a valid integer value");
        // A refused precision creates no file at all.
        EXPECT_FALSE(fs::exists(Path("refused.mtx")));
    }
}

// Every item is parsed before anything is written, so a refused save leaves an existing file
// byte for byte and no temporary file beside it.
TEST_F(ProjectTest, RefusedSaveLeavesExistingFileIntact) {
    // Distinct content, so any rewrite or truncation shows in the comparison.
    const Bytes old = {1, 2, 3, 4, 5};
    const struct {
        const char* x;
        const char* a;
        const char* b;
        const char* error;
    } cases[] = {
        {"abc", "1", "1", "'abc' is not a valid floating point value"},
        {"1", "1 2\n3 x", "1", "'x' is not a valid floating point value"},
        {"1", "1", "1 2 3\n4 5", "Row 1 of matrix B has 3 elements, but its last row has 2"},
        {"1", "1", "2\n1e99999", "'1e99999' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Rewritten each round so every case starts from the same file.
        Write(Path("keep.mtx"), old);
        Calculator calc;
        calc.ws.X = c.x;
        calc.ws.A.SetText(c.a);
        calc.ws.B.SetText(c.b);
        EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("keep.mtx")); }), c.error);
        EXPECT_EQ(Read(Path("keep.mtx")), old);
        // The listing catches a temporary file left beside the target.
        EXPECT_EQ(Listing(), std::vector<std::string>{"keep.mtx"});
    }
}

TEST_F(ProjectTest, CannotCreateNamesFullPathAndReason) {
    Calculator calc;
    // The message gives the full path and the system's reason text.
    EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("no/such.mtx")); }),
              "Cannot create file \"" + Path("no/such.mtx") + "\". No such file or directory");
    fs::create_directory(Path("folder.mtx"));
    EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("folder.mtx")); }),
              "Cannot create file \"" + Path("folder.mtx") + "\". Is a directory");

    // A relative name is shown against the working directory.
    const fs::path here = fs::current_path();
    // The working directory is process-wide, so it is restored straight after the call, before any
    // check can stop the test.
    fs::current_path(dir_);
    const std::string relative = ErrorOf([&] { Unit1::SaveProject(calc, "no/rel.mtx"); });
    fs::current_path(here);
    // The expected text holds the absolute path, showing the relative name was resolved against
    // dir_.
    EXPECT_EQ(relative,
              "Cannot create file \"" + Path("no/rel.mtx") + "\". No such file or directory");
}

// Saving through a symbolic link replaces (or creates) the file it names and keeps the link.
TEST_F(ProjectTest, SaveThroughALinkKeepsTheLink) {
    Write(Path("real.mtx"), {1, 2, 3});
    // The link holds an absolute target, so it resolves wherever the test runs.
    fs::create_symlink(Path("real.mtx"), Path("link.mtx"));
    Calculator calc;
    Unit1::SaveProject(calc, Path("link.mtx"));
    EXPECT_TRUE(fs::is_symlink(Path("link.mtx")));
    EXPECT_EQ(Read(Path("real.mtx")).size(), 210u);

    // A link to a file not there yet creates that file.
    fs::create_symlink("made.mtx", Path("ahead.mtx"));
    Unit1::SaveProject(calc, Path("ahead.mtx"));
    EXPECT_TRUE(fs::is_symlink(Path("ahead.mtx")));
    EXPECT_EQ(Read(Path("made.mtx")).size(), 210u);
}

// ---- Save and open --------------------------------------------------------------------------

TEST_F(ProjectTest, StartUpRoundTrip) {
    Calculator saved;
    // Digits 5 give a precision factor of 10^5 = 100000 after the open.
    saved.ws.Precision = "5";
    Unit1::SaveProject(saved, Path("p.mtx"));

    Calculator calc;
    // Running command "A" fills the result pane, so the check below shows the open left that pane
    // alone.
    calc.Run(*Unit1::FindCommand("A"));
    const std::vector<std::string> result = calc.result.Lines();
    // Set to a value differing from the saved calculator's, to show that opening does not restore
    // Kind.
    calc.reg.Kind = Unit1::rkLU;
    Unit1::OpenProject(calc, Path("p.mtx"));
    const std::vector<std::string> identity = {" 1 0 0", " 0 1 0", " 0 0 1"};
    EXPECT_EQ(calc.ws.A.Lines(), identity);
    EXPECT_EQ(calc.ws.B.Lines(), identity);
    EXPECT_EQ(calc.ws.X, "1");
    EXPECT_EQ(calc.ws.Precision, "5");
    EXPECT_EQ(calc.reg.PrecisionFactor, 100000.0L);
    EXPECT_EQ(calc.reg.OperandB, (Rozurad2::RCOMat{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // Neither the result pane nor Kind belongs to a project.
    EXPECT_EQ(calc.result.Lines(), result);
    EXPECT_EQ(calc.reg.Kind, Unit1::rkLU);
}

TEST_F(ProjectTest, ValuesComeBackInFifteenDigits) {
    Calculator saved;
    saved.ws.X = "0.1";
    saved.ws.Precision = "-2";
    // The blank line is skipped, so A has two rows; the 18-digit third value tests the display
    // rounding.
    saved.ws.A.SetText("0.1 0.333333333333333333\n\n  -2.5   1e300\n");
    saved.ws.B.SetText("3\n1 2\n");
    Unit1::SaveProject(saved, Path("v.mtx"));

    Calculator calc;
    Unit1::OpenProject(calc, Path("v.mtx"));
    EXPECT_EQ(calc.ws.X, "0.1");
    EXPECT_EQ(calc.reg.Coefficient, 0.1L);
    EXPECT_EQ(calc.ws.Precision, "-2");
    // Digits -2 give a factor of 10^-2.
    EXPECT_EQ(calc.reg.PrecisionFactor, 1.0L / 100);
    EXPECT_EQ(calc.ws.A.Lines(),
              (std::vector<std::string>{" 0.1 0.333333333333333", " -2.5 1E300"}));
    // A short row leaves 0 in its missing element.
    EXPECT_EQ(calc.ws.B.Lines(), (std::vector<std::string>{" 3 0", " 1 2"}));
    // The register keeps the full 80-bit value, unlike the rounded pane text.
    EXPECT_EQ(calc.reg.OperandA[0][1], 0.333333333333333333L);
}

TEST_F(ProjectTest, EmptyPaneIsAnEightByteBlockAndLeavesThePaneAlone) {
    Calculator saved;
    saved.ws.A.SetText("\n   \n");
    saved.ws.B.SetText("4 5\n");
    Unit1::SaveProject(saved, Path("e.mtx"));
    EXPECT_EQ(Read(Path("e.mtx")),
              Cat({Ext(1), Int32(3), Int32(0), Int32(0), Int32(1), Int32(2), Ext(4), Ext(5)}));

    Calculator calc;
    calc.ws.A.SetText("7 8\n9 10");
    calc.reg.OperandA = {{42}};
    // An empty block leaves both the pane and the operand register as they were.
    Unit1::OpenProject(calc, Path("e.mtx"));
    EXPECT_EQ(calc.ws.A.Lines(), (std::vector<std::string>{"7 8", "9 10"}));
    EXPECT_EQ(calc.reg.OperandA, (Rozurad2::RCOMat{{42}}));
    // Only B, which had elements, was rewritten from the file.
    EXPECT_EQ(calc.ws.B.Lines(), std::vector<std::string>{" 4 5"});
}

// ---- Opening --------------------------------------------------------------------------------

TEST_F(ProjectTest, MissingFileChangesNothing) {
    Calculator calc;
    Disturb(calc);
    const Snapshot before(calc);
    // Both a missing file and an empty name return without throwing and without changing state.
    Unit1::OpenProject(calc, Path("absent.mtx"));
    Unit1::OpenProject(calc, "");
    EXPECT_TRUE(before == Snapshot(calc));
}

TEST_F(ProjectTest, MalformedFilesAreRefusedWhole) {
    const Bytes head = Cat({Ext(2), Int32(4)});
    // A 14-byte head plus two 98-byte blocks, 210 bytes in all.
    const Bytes good = Cat({head, IdentityBlock(), IdentityBlock()});
    auto prefix = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    const long double inf = std::numeric_limits<long double>::infinity();
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"inside x", prefix(5)},
        {"inside the digits", prefix(12)},
        {"no block A", prefix(14)},
        {"inside A's counts", prefix(18)},
        {"inside A's elements", prefix(14 + 8 + 45)},
        {"no block B", prefix(112)},
        {"inside B's counts", prefix(116)},
        {"one byte short", prefix(209)},
        {"a trailing byte", Cat({good, {0}})},
        {"a trailing block", Cat({good, Int32(0), Int32(0)})},
        {"negative rows", Cat({head, Int32(-1), Int32(0), Int32(0), Int32(0)})},
        {"negative cols", Cat({head, Int32(0), Int32(0), Int32(2), Int32(-3)})},
        {"huge counts", Cat({head, Int32(INT32_MAX), Int32(INT32_MAX), Bytes(100, 0)})},
        {"counts beyond the data", Cat({head, Int32(INT32_MAX), Int32(1), Bytes(98, 0)})},
        {"counts over both blocks", Cat({head, Int32(4), Int32(3), Bytes(90, 0), Int32(0)})},
        {"infinite x", Cat({Ext(inf), Int32(3), Int32(0), Int32(0), Int32(0), Int32(0)})},
        {"NaN element", Cat({head, Int32(1), Int32(1), Ext(NAN), Int32(0), Int32(0)})},
        {"unnormal element", Cat({head,
                                  Int32(0),
                                  Int32(0),
                                  Int32(1),
                                  Int32(1),
                                  {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("bad.mtx"), c.bytes);
        Calculator calc;
        Disturb(calc);
        const Snapshot before(calc);
        // Every malformed file gets the same message, and the unchanged snapshot shows nothing was
        // applied before the check failed.
        EXPECT_EQ(ErrorOf([&] { Unit1::OpenProject(calc, Path("bad.mtx")); }),
                  "File \"" + Path("bad.mtx") + "\" is not a valid project file");
        EXPECT_TRUE(before == Snapshot(calc));
    }

    // The untouched image itself loads.
    Write(Path("good.mtx"), good);
    Calculator calc;
    Unit1::OpenProject(calc, Path("good.mtx"));
    // The head holds X 2 and digits 4, so the untouched image loads to those values.
    EXPECT_EQ(calc.ws.X, "2");
    EXPECT_EQ(calc.ws.Precision, "4");
}

// Digits whose factor leaves the 80-bit range: the file is sound, so it is shown whole and
// the precision error follows, the previous factor staying in force.
TEST_F(ProjectTest, UnusablePrecisionDigitsLoadThenFail) {
    Write(Path("d.mtx"),
          Cat({Ext(0.5L), Int32(100000), Int32(1), Int32(1), Ext(6), Int32(0), Int32(0)}));
    Calculator calc;
    EXPECT_EQ(ErrorOf([&] { Unit1::OpenProject(calc, Path("d.mtx")); }), "Floating point overflow");
    EXPECT_EQ(calc.ws.X, "0.5");
    EXPECT_EQ(calc.ws.Precision, "100000");
    EXPECT_EQ(calc.ws.A.Lines(), std::vector<std::string>{" 6"});
    // A fresh calculator's factor for digits 3, 10^3, remains after the failed precision step.
    EXPECT_EQ(calc.reg.PrecisionFactor, 1000.0L);
}

// A name under a regular file cannot be opened (ENOTDIR) for any user, the superuser too.
TEST_F(ProjectTest, UnreadableFileIsReported) {
    Write(Path("plain.mtx"), Bytes(210, 0));
    // A path continuing below a regular file fails with ENOTDIR when opened.
    const std::string under = Path("plain.mtx") + "/inner.mtx";
    Calculator calc;
    Disturb(calc);
    const Snapshot before(calc);
    EXPECT_EQ(ErrorOf([&] { Unit1::OpenProject(calc, under); }),
              "Cannot open file \"" + under + "\". Not a directory");
    EXPECT_TRUE(before == Snapshot(calc));
}

// Only a regular file is a project: a folder, a FIFO with no writer, a socket, a character
// device and links to them are refused like a damaged file, at once and changing nothing.
TEST_F(ProjectTest, AnythingButARegularFileIsRefused) {
    fs::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    // Kept open until the end of the test so the bound socket stays in place while it is opened.
    const int sock = BindSocket(Path("sock"));
    fs::create_symlink(Path("fifo"), Path("fifo-link"));
    std::vector<std::string> names = {"folder", "fifo", "sock", "fifo-link"};
    // The null device's numbers (1, 3), made here; only a privileged test run may make it.
    if (mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("null");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Calculator calc;
        Disturb(calc);
        const Snapshot before(calc);
        // An open that waited for a FIFO writer would hang here, so the refusal must come without
        // reading.
        EXPECT_EQ(ErrorOf([&] { Unit1::OpenProject(calc, Path(name)); }),
                  "File \"" + Path(name) + "\" is not a valid project file");
        EXPECT_TRUE(before == Snapshot(calc));
    }
    // The socket's folder entry remains until TearDown removes the folder.
    close(sock);
}

// ---- Saving onto what is already there ------------------------------------------------------

// A FIFO, a link to one and a socket stay what they are: the FIFO gets the bytes, written
// into it directly, and the socket, which cannot be opened as a file, is reported.
TEST_F(ProjectTest, SpecialTargetsAreWrittenIntoNotReplaced) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink(Path("fifo"), Path("fifo-link"));
    Calculator calc;
    calc.Run(*Unit1::FindCommand("A"));
    // The result pane joined with CR LF, the form SaveResult writes.
    const std::string text = calc.result.Text("\r\n");
    for (const char* name : {"fifo", "fifo-link"}) {
        SCOPED_TRACE(name);
        std::string got;
        // Opening a FIFO for writing waits for a reader, so the reader must run before the save,
        // in another thread.
        std::thread reader([&] { got = ReadText(Path("fifo")); });
        Unit1::SaveResult(calc, Path(name));
        // Joining after the save ensures the reader has seen the writer close before got is
        // checked.
        reader.join();
        EXPECT_EQ(got, text);
        EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    }
    EXPECT_TRUE(fs::is_symlink(Path("fifo-link")));

    const int sock = BindSocket(Path("sock"));
    // Opening a socket as a file fails with ENXIO, whose system text the message carries.
    EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("sock")); }),
              "Cannot create file \"" + Path("sock") + "\". No such device or address");
    EXPECT_TRUE(fs::is_socket(Path("sock")));
    close(sock);
    // The entries are fifo, fifo-link and sock, so no temporary file was left.
    EXPECT_EQ(Listing().size(), 3u); // nothing else appeared
}

// A replaced file keeps its mode, and its owner and group where the process may set them.
TEST_F(ProjectTest, ReplacedFileKeepsModeAndOwner) {
    // Only the superuser may give a file another owner, so ownership checks run only then.
    const bool mayChown = geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0444, 0755}) {
        SCOPED_TRACE(mode);
        Write(Path("p.mtx"), {1, 2, 3});
        ASSERT_EQ(chmod(Path("p.mtx").c_str(), mode), 0);
        if (mayChown) {
            ASSERT_EQ(chown(Path("p.mtx").c_str(), 4321, 8765), 0);
        }
        Calculator calc;
        if (mode == 0444 && !mayChown) {
            // Without privilege a read-only file cannot be written, so only some reported error is
            // required, not its text.
            EXPECT_NE(ErrorOf([&] { Unit1::SaveProject(calc, Path("p.mtx")); }), "(no error)");
            continue;
        }
        Unit1::SaveProject(calc, Path("p.mtx"));
        struct stat st;
        ASSERT_EQ(stat(Path("p.mtx").c_str(), &st), 0);
        // The mask keeps permission, setuid, setgid and sticky bits and drops the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_size, 210);
        if (mayChown) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 8765u);
        }
        EXPECT_EQ(Listing(), std::vector<std::string>{"p.mtx"});
    }
}

// A file with two names is written in place, so both names see the new content; a refused
// save still leaves both as they were.
TEST_F(ProjectTest, HardLinkedFileIsWrittenInPlace) {
    // 300 bytes of 7, unlike any project image, so a partial rewrite would show.
    Write(Path("one.mtx"), Bytes(300, 7));
    fs::create_hard_link(Path("one.mtx"), Path("two.mtx"));
    Calculator calc;
    calc.ws.A.SetText("1 x");
    EXPECT_EQ(ErrorOf([&] { Unit1::SaveProject(calc, Path("one.mtx")); }),
              "'x' is not a valid floating point value");
    EXPECT_EQ(Read(Path("two.mtx")), Bytes(300, 7));

    calc.ws.A.SetText("1 2");
    Unit1::SaveProject(calc, Path("one.mtx"));
    // Head 14, A as a 1 × 2 block (8 + 20) and B the 3 × 3 identity (8 + 90), 140 bytes.
    EXPECT_EQ(Read(Path("one.mtx")).size(), 14u + 8 + 20 + 8 + 90);
    EXPECT_EQ(Read(Path("two.mtx")), Read(Path("one.mtx")));
    // A count of 2 shows the file was not replaced by a new inode, which would have split the two
    // names.
    EXPECT_EQ(fs::hard_link_count(Path("one.mtx")), 2u);
}

// A name of 255 bytes, the longest a folder entry takes, saves and leaves nothing beside it.
TEST_F(ProjectTest, LongestNameSaves) {
    // 251 + 4 = 255 bytes.
    const std::string name = std::string(251, 'n') + ".mtx";
    Calculator calc;
    Unit1::SaveProject(calc, Path(name));
    // The second save replaces an existing file of that name.
    Unit1::SaveProject(calc, Path(name));
    EXPECT_EQ(Read(Path(name)).size(), 210u);
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
}

// A writable file in a folder that takes no new entry (here an immutable folder, which binds
// the superuser too; a read-only folder where that flag is not available) is written in place.
TEST_F(ProjectTest, FileInAClosedFolderIsWrittenInPlace) {
    fs::create_directory(Path("closed"));
    const std::string file = Path("closed") + "/p.mtx";
    Write(file, {1, 2, 3});
    // Locked after writing p.mtx, which must already exist, since the folder then takes no new
    // entries.
    FolderLock lock(Path("closed"));
    if (!lock.locked) GTEST_SKIP() << "this file system can close no folder to this user";
    Calculator calc;
    Unit1::SaveProject(calc, file);
    // Unlocked before the checks so a failing check cannot leave a folder that TearDown could not
    // remove.
    lock.Unlock();
    EXPECT_EQ(Read(file).size(), 210u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path("closed")))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"p.mtx"});
}

// ---- Result export --------------------------------------------------------------------------

TEST_F(ProjectTest, ResultFileHasCrLfLines) {
    Calculator calc;
    // An empty result pane still creates the file, with zero bytes.
    Unit1::SaveResult(calc, Path("empty.rtf"));
    EXPECT_TRUE(fs::exists(Path("empty.rtf")));
    EXPECT_EQ(fs::file_size(Path("empty.rtf")), 0u);

    calc.Run(*Unit1::FindCommand("A"));
    // A longer earlier file shows the export truncates, not overwrites a prefix.
    Write(Path("r.txt"), Bytes(1000, 'z'));
    Unit1::SaveResult(calc, Path("r.txt"));
    // Each element is right-aligned in eleven columns, and a blank line ends the matrix.
    const std::string row = "          1          0          0";
    const Bytes got = Read(Path("r.txt"));
    EXPECT_EQ(std::string(got.begin(), got.end()), "A=\r\n" + row + "\r\n" +
                                                       "          0          1          0\r\n" +
                                                       "          0          0          1\r\n\r\n");

    EXPECT_EQ(ErrorOf([&] { Unit1::SaveResult(calc, Path("no/r.txt")); }),
              "Cannot create file \"" + Path("no/r.txt") + "\". No such file or directory");
}

// A write that fails part-way (here: over the file size limit) reports the stream error and
// leaves the earlier file as it was.
TEST_F(ProjectTest, FailedWriteKeepsTheEarlierFile) {
    Calculator calc;
    calc.Run(*Unit1::FindCommand("A"));
    const Bytes old = {'o', 'l', 'd'};
    Write(Path("r.txt"), old);

    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Sixteen bytes fits the 3-byte old file but not the result text or the 210-byte project.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string resultError = ErrorOf([&] { Unit1::SaveResult(calc, Path("r.txt")); });
    const std::string projectError = ErrorOf([&] { Unit1::SaveProject(calc, Path("r.txt")); });
    // The limit and handler are restored before the checks, so the later tests write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(resultError, "Failed to Save Stream");
    EXPECT_EQ(projectError, "Failed to Save Stream");
    // Both failed writes left the earlier three bytes in place, and the listing shows no temporary
    // file.
    EXPECT_EQ(Read(Path("r.txt")), old);
    EXPECT_EQ(Listing(), std::vector<std::string>{"r.txt"});
}

} // namespace
