#include "Unit1/ProjectFile.h"

#include "Unit1/Errors.h"
#include "Unit1/Report.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Unit1 {

using Rozurad2::RCOMat;

namespace {

using Bytes = std::vector<unsigned char>;

// ---- Names and messages -------------------------------------------------------------------

// The name shown in messages: the path made absolute against the working directory.
std::string FullPath(const std::string& path) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, int err) {
    throw CalcError(
        Printf("Cannot create file \"%s\". %s", FullPath(path).c_str(), std::strerror(err)));
}

[[noreturn]] void ThrowNotProject(const std::string& path) {
    throw CalcError(Printf("File \"%s\" is not a valid project file", FullPath(path).c_str()));
}

// ---- Replacing a file ---------------------------------------------------------------------

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Closes a descriptor and removes a temporary name when a save ends early, by an error or by
// an exception (an allocation failure included).
struct SaveHandles {
    int fd = -1;
    int dir = -1;
    std::string tempName; // relative to dir while it exists
    ~SaveHandles() {
        if (fd >= 0) ::close(fd);
        if (!tempName.empty() && dir >= 0) ::unlinkat(dir, tempName.c_str(), 0);
        if (dir >= 0) ::close(dir);
    }
};

// Writes the whole of data to fd, then cuts the file at its end (a no-op where there is no
// length, as on a device or a pipe) and syncs it where that means anything.
bool WriteInto(int fd, const unsigned char* data, size_t size, bool regular) {
    if (!WriteAll(fd, data, size)) return false;
    if (!regular) return true;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
}

// Opens path for writing as it is and writes data into it: for a device, a FIFO, a socket
// or a terminal, which must stay what they are, and for a regular file that cannot or must
// not be replaced by a new one (more than one name, or a directory the user may not write).
void WriteInPlace(const std::string& name, const std::string& path, const unsigned char* data,
                  size_t size, bool regular) {
    SaveHandles h;
    h.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (h.fd < 0) ThrowCannotCreate(name, errno);
    if (!WriteInto(h.fd, data, size, regular)) throw CalcError("Failed to Save Stream");
    const int fd = h.fd;
    h.fd = -1;
    if (::close(fd) != 0) throw CalcError("Failed to Save Stream");
}

// The names under which a process reaches its own open files: what they stand for is not a
// file of the folder they appear in, so it is written into, never renamed over.
bool NamesAnOpenDescriptor(const std::string& path) {
    for (const char* prefix : {"/dev/stdout", "/dev/stderr", "/dev/stdin", "/dev/fd/", "/proc/"})
        if (path.rfind(prefix, 0) == 0) return true;
    return false;
}

// A short hidden name for a temporary file: it fits beside a name of any length.
std::string TemporaryName() {
    static unsigned counter = 0;
    return ".vm~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// A fresh temporary file in dir: unnamed when asked and the file system allows it (a save
// killed part-way then leaves nothing behind), otherwise under a short hidden name, which is
// removed on every failure path. Returns false, with errno set, when the folder takes no new
// file.
bool CreateTemporary(SaveHandles& h, mode_t mode, bool unnamed) {
#ifdef O_TMPFILE
    if (unnamed) {
        h.fd = ::openat(h.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (h.fd >= 0) return true;
        if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
    }
#else
    (void)unnamed;
#endif
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        h.tempName = TemporaryName();
        h.fd = ::openat(h.dir, h.tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (h.fd >= 0) return true;
        const int err = errno;
        h.tempName.clear();
        errno = err;
        if (err != EEXIST) return false;
    }
    return false;
}

// Gives an unnamed file a (hidden) name in the folder, ready to be renamed. Returns false,
// with errno set, when that fails (no /proc, say).
bool NameTemporary(SaveHandles& h) {
    if (!h.tempName.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(h.fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName();
        if (::linkat(AT_FDCWD, self.c_str(), h.dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            h.tempName = temp;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Where a name that does not exist leads: through a dangling symbolic link to the file it
// names, so that a save creates that file and keeps the link.
std::string FollowDanglingLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) { // the kernel's own limit on links in a row
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec)) return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = (std::filesystem::path(path).parent_path() / target).string();
    }
    return path;
}

// Saves data under name.
// - A name that leads (through symbolic links) to anything but a regular file or a folder is
//   written into as it is: a device stays a device, a FIFO or standard output gets the bytes.
// - A regular file with a single name is replaced: the bytes go to a new file in the same
//   folder, which takes the old file's mode (and owner and group, where the process may set
//   them) and is then renamed over it, so the name holds either all of the old bytes or all
//   of the new ones; the folder is synced after the rename. A symbolic link is followed, so
//   the file it names is replaced (or created), not the link.
// - A regular file with several names (hard links), or one in a folder that takes no new
//   file, is written in place, so every name sees the new content. The caller has encoded
//   everything by then, so a bad input still changes nothing.
// An existing target that may not be written to is refused as it would be in place.
void ReplaceFile(const std::string& name, const unsigned char* data, size_t size) {
    std::string path = name;
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) ThrowCannotCreate(name, EISDIR);
        if (!S_ISREG(st.st_mode) || NamesAnOpenDescriptor(name)) {
            WriteInPlace(name, name, data, size, S_ISREG(st.st_mode));
            return;
        }
        if (::access(name.c_str(), W_OK) != 0) ThrowCannotCreate(name, errno);
        std::error_code ec;
        const auto target = std::filesystem::canonical(name, ec);
        if (!ec) path = target.string();
        if (st.st_nlink > 1) {
            WriteInPlace(name, path, data, size, true);
            return;
        }
    }

    if (!exists) path = FollowDanglingLinks(name);
    SaveHandles h;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    h.dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (h.dir < 0) ThrowCannotCreate(name, errno);
    // An unnamed file first; where it cannot be given a name at the end, a named one.
    for (const bool unnamed : {true, false}) {
        if (!CreateTemporary(h, exists ? (st.st_mode & 07777) : 0666, unnamed)) {
            const int err = errno;
            if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
                WriteInPlace(name, path, data, size, true);
                return;
            }
            ThrowCannotCreate(name, err);
        }
        if (exists) {
            // The owner first: changing it may clear the set-user-ID and set-group-ID bits.
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                (void)::fchown(h.fd, st.st_uid, st.st_gid);
            (void)::fchmod(h.fd, st.st_mode & 07777);
        }
        if (!WriteInto(h.fd, data, size, true)) throw CalcError("Failed to Save Stream");
        if (NameTemporary(h)) break;
        if (!unnamed) ThrowCannotCreate(name, errno);
        ::close(h.fd);
        h.fd = -1;
    }
    const int fd = h.fd;
    h.fd = -1;
    if (::close(fd) != 0) throw CalcError("Failed to Save Stream");
    const std::string base = std::filesystem::path(path).filename().string();
    if (::renameat(h.dir, h.tempName.c_str(), h.dir, base.c_str()) != 0)
        ThrowCannotCreate(name, errno);
    h.tempName.clear();
    (void)::fsync(h.dir);
}

// ---- Little-endian fields -----------------------------------------------------------------

void PutInt32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

int32_t GetInt32(const unsigned char* in) {
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(in[k]) << (8 * k);
    return static_cast<int32_t>(u);
}

void PutValue(Bytes& out, long double v) {
    unsigned char b[10];
    PutExtended(v, b);
    out.insert(out.end(), b, b + 10);
}

// ---- The precision digits -----------------------------------------------------------------

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A whole number: leading blanks, an optional sign, then decimal digits, or hexadecimal
// digits after "$" or "0x", and nothing after them. The signed value must fit 32 bits, in
// either notation.
int32_t StrToInt32(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t mag = 0;
    const size_t first = i;
    bool ok = true;
    for (; i < n; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0 || static_cast<unsigned>(d) >= base) break;
        mag = mag * base + static_cast<unsigned>(d);
        if (mag > limit) ok = false; // stays below 2^36: no wrap before the check
        if (!ok) mag = limit;
    }
    if (!ok || i == first || i != n)
        throw CalcError("'" + EchoedItem(text) + "' is not a valid integer value");
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(mag)) : static_cast<int32_t>(mag);
}

// ---- Saving -------------------------------------------------------------------------------

// One matrix block: the pane's counts, and when both are non-zero its elements, read into
// slot, row by row.
void SaveMatrixBlock(Bytes& out, const TextPane& pane, RCOMat& slot, char sep, const char* name) {
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    PutInt32(out, r);
    PutInt32(out, c);
    if (r == 0 || c == 0) return;
    ReadPaneMatrix(pane, slot, sep, name);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j)
            PutValue(out, slot[static_cast<size_t>(i)][static_cast<size_t>(j)]);
}

// ---- Opening ------------------------------------------------------------------------------

// The whole content of a project file. Returns false when the file does not exist; throws
// "Cannot open file" when it cannot be read, and the usual refusal when it is not a regular
// file. The file is opened without waiting (a FIFO with no writer would block the open) and
// checked before anything is read, so a folder, a FIFO or an endless device loads nothing.
bool ReadProjectFile(const std::string& path, Bytes& data) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) return false;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    int err = fd < 0 ? errno : 0;
    struct stat st;
    // A socket cannot be opened at all: it is refused like any other file of the wrong kind.
    if (err != 0 && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ThrowNotProject(path);
    if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
    if (err == 0 && !S_ISREG(st.st_mode)) ThrowNotProject(path);
    if (err == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    unsigned char buf[65536];
    while (err == 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        data.insert(data.end(), buf, buf + n);
    }
    if (err != 0)
        throw CalcError(
            Printf("Cannot open file \"%s\". %s", FullPath(path).c_str(), std::strerror(err)));
    return true;
}

// A matrix block as decoded from the file; empty marks a block with a zero count.
struct Block {
    bool empty = true;
    RCOMat m;
};

// Reads the value at pos; false when it is not a finite number. This program never writes
// infinities or NaNs (the pane syntax has none), and the panes could not read them back, so a
// file holding one is treated as damaged.
bool TakeValue(const Bytes& data, size_t& pos, long double& v) {
    v = GetExtended(data.data() + pos);
    pos += 10;
    return std::isfinite(v);
}

// Decodes one block at pos. The counts are checked against the bytes that remain before any
// storage is sized from them: r*c < 2^62 cannot overflow 64 bits, and comparing it with
// remaining/10 keeps the product by 10 out of the arithmetic.
bool TakeBlock(const Bytes& data, size_t& pos, Block& block) {
    if (data.size() - pos < 8) return false;
    const int32_t r = GetInt32(data.data() + pos), c = GetInt32(data.data() + pos + 4);
    pos += 8;
    if (r < 0 || c < 0) return false;
    if (r == 0 || c == 0) return true;
    const uint64_t count = static_cast<uint64_t>(r) * static_cast<uint64_t>(c);
    if (count > (data.size() - pos) / 10) return false;
    block.empty = false;
    Rozurad2::MatResize(block.m, r, c);
    for (auto& row : block.m)
        for (auto& v : row)
            if (!TakeValue(data, pos, v)) return false;
    return true;
}

// A block's pane text, rendered before anything changes; a block with a zero count leaves
// both the slot and the pane as they were.
struct LoadedBlock {
    Block block;
    TextPane pane;
    void Render(char sep) {
        if (!block.empty) ShowMatrixInPane(block.m, pane, sep);
    }
    // Moves only: nothing allocates here.
    void Apply(RCOMat& slot, TextPane& target) {
        if (block.empty) return;
        slot = std::move(block.m);
        target = std::move(pane);
    }
};

// Runs a file action; running out of memory in it is the error "Out of memory", which the
// window shows in its box and velmora-cli on standard error.
template <class Fn> void OutOfMemoryIsAnError(Fn fn) {
    try {
        fn();
    } catch (const std::bad_alloc&) {
        throw CalcError("Out of memory");
    } catch (const std::length_error&) {
        throw CalcError("Out of memory"); // a size beyond what a vector can address
    }
}

} // namespace

// ---- The 80-bit layout --------------------------------------------------------------------
//
// Bytes 0..7: the 64-bit significand with its explicit integer bit 63; bytes 8..9: sign in bit
// 15 and the exponent biased by 16383. A normal value is sig * 2^(e - 16383 - 63); exponent 0
// holds zero and the denormals, sig * 2^(1 - 16383 - 63); exponent 0x7FFF the infinities
// (sig = 2^63) and the NaNs. The conversion goes through frexpl/ldexpl only, so it does not
// depend on how the host lays out its long double.

void PutExtended(long double v, unsigned char out[10]) {
    uint64_t sig = 0;
    uint32_t exp = 0;
    const bool negative = std::signbit(v);
    if (std::isnan(v)) {
        exp = 0x7FFF;
        sig = 0xC000000000000000u; // the quiet NaN
    } else if (std::isinf(v)) {
        exp = 0x7FFF;
        sig = 0x8000000000000000u;
    } else if (v != 0) {
        int e = 0;
        const long double m = std::frexp(std::fabs(v), &e); // v = m * 2^e, 0.5 <= m < 1
        sig = static_cast<uint64_t>(std::ldexp(m, 64));     // bit 63 set
        const long exponent = static_cast<long>(e) + 16382;
        if (exponent >= 0x7FFF) { // only on hosts with a wider range: saturate
            exp = 0x7FFF;
            sig = 0x8000000000000000u;
        } else if (exponent > 0) {
            exp = static_cast<uint32_t>(exponent);
        } else {
            const long shift = 1 - exponent; // denormal: exponent field 0
            sig = shift >= 64 ? 0 : sig >> shift;
        }
    }
    for (int k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(sig >> (8 * k));
    const uint32_t word = exp | (negative ? 0x8000u : 0u);
    out[8] = static_cast<unsigned char>(word);
    out[9] = static_cast<unsigned char>(word >> 8);
}

// Encodings that the x87 itself refuses as operands (unnormals, pseudo-infinities and
// pseudo-NaNs: integer bit clear with a non-zero exponent) read as NaN, as loading them on
// the FPU would give. Pseudo-denormals (exponent 0 with the integer bit set) have the value
// their bits state, as on the FPU.
long double GetExtended(const unsigned char in[10]) {
    uint64_t sig = 0;
    for (int k = 0; k < 8; ++k) sig |= static_cast<uint64_t>(in[k]) << (8 * k);
    const uint32_t word = static_cast<uint32_t>(in[8]) | static_cast<uint32_t>(in[9]) << 8;
    const bool negative = (word & 0x8000u) != 0;
    const int exp = static_cast<int>(word & 0x7FFFu);
    const bool integerBit = (sig >> 63) != 0;
    long double v;
    if (exp == 0x7FFF) {
        if (integerBit && (sig << 1) == 0)
            v = std::numeric_limits<long double>::infinity();
        else
            v = std::numeric_limits<long double>::quiet_NaN();
    } else if (exp != 0 && !integerBit) {
        v = std::numeric_limits<long double>::quiet_NaN();
    } else {
        v = std::ldexp(static_cast<long double>(sig), (exp == 0 ? 1 : exp) - 16383 - 63);
    }
    return negative ? -v : v;
}

void ShowMatrixInPane(const RCOMat& slot, TextPane& pane, char sep) {
    pane.Clear();
    int32_t r = 0, c = 0;
    Rozurad2::MatrixSize(slot, r, c);
    if (r == 0 || c == 0) return;
    std::string line;
    for (int32_t i = 0; i < r; ++i) {
        line.clear();
        for (int32_t j = 0; j < c; ++j) {
            line += ' ';
            line += GeneralRendering(slot[static_cast<size_t>(i)][static_cast<size_t>(j)], sep);
        }
        pane.AppendLine(line);
    }
}

void SaveProject(Calculator& calc, const std::string& path) {
    OutOfMemoryIsAnError([&] {
        const char sep = calc.decimalSeparator;
        // Everything is parsed before the file is touched: an error leaves any old file intact.
        calc.reg.Coefficient = StrToExtended(calc.ws.X, sep);
        const int32_t digits = StrToInt32(calc.ws.Precision);
        Bytes out;
        PutValue(out, calc.reg.Coefficient);
        PutInt32(out, digits);
        SaveMatrixBlock(out, calc.ws.A, calc.reg.OperandA, sep, "A");
        SaveMatrixBlock(out, calc.ws.B, calc.reg.OperandB, sep, "B");
        ReplaceFile(path, out.data(), out.size());
    });
}

void OpenProject(Calculator& calc, const std::string& path) {
    OutOfMemoryIsAnError([&] {
        Bytes data;
        if (path.empty() || !ReadProjectFile(path, data)) return;

        // Decode and check the whole file, and render what it shows, before anything changes.
        size_t pos = 0;
        long double x = 0;
        if (data.size() < 14 || !TakeValue(data, pos, x)) ThrowNotProject(path);
        const int32_t digits = GetInt32(data.data() + pos);
        pos += 4;
        LoadedBlock a, b;
        if (!TakeBlock(data, pos, a.block) || !TakeBlock(data, pos, b.block) || pos != data.size())
            ThrowNotProject(path);
        Bytes().swap(data);
        const char sep = calc.decimalSeparator;
        std::string xText = GeneralRendering(x, sep);
        std::string precisionText = GeneralRendering(static_cast<long double>(digits), sep);
        a.Render(sep);
        b.Render(sep);

        calc.reg.Coefficient = x;
        calc.ws.X.swap(xText);
        calc.ws.Precision.swap(precisionText);
        a.Apply(calc.reg.OperandA, calc.ws.A);
        b.Apply(calc.reg.OperandB, calc.ws.B);
        // The precision is applied last. Digits whose factor leaves the 80-bit range make this
        // throw; the file is sound, so its whole content is shown first and the error then
        // reads as it would had the user typed those digits: the field shows them and the
        // previous factor stays in force.
        calc.ComboBox1Change();
    });
}

void SaveResult(const Calculator& calc, const std::string& path) {
    OutOfMemoryIsAnError([&] {
        const std::string text = calc.result.Text("\r\n");
        ReplaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    });
}

} // namespace Unit1
