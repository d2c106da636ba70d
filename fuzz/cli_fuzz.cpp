// Fuzz target for velmora-cli's whole path: its arguments, the pane files, --open, --save and
// --save-result, run through the same function as the program, in a scratch folder that holds
// an existing save target of varying kind and mode.
//
// Input layout (plain enough to write seeds by hand):
//   byte 0      the scene: value % 10 picks the target's kind (none, a regular file of mode
//               0644, 0600 or 0444, a symbolic link to one, a FIFO, a socket, a folder, a
//               regular file with two names, a dangling link); bit 7 the comma as decimal
//               separator
//   then three fields ended by NUL bytes: the A file's text, the B file's text and the
//   arguments, one a line; the rest is the project file's bytes. The word after --a, --b, --open,
//   --save or --save-result is a file of the scene chosen by its first byte (A, B, the
//   project, the target, a new name, a link to the target, or "-" for standard input, which
//   holds the A text; see FileArgument), so that no run reaches outside its folder.
//
// VELMORA_FUZZ_VERBOSE=1 in the environment prints each run's exit status and output.
//
// Faults: a crash, a sanitizer report, a hang, an exit status other than 0..3, a target that
// is no longer of its kind (a FIFO or socket replaced by a file, a link by its target, a
// file's mode changed, a second name that no longer sees the content), or a temporary file
// left in the folder.
#include "cli/Cli.h"

#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Pane.h"
#include "fuzz/WorkBudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The same bounds as the core target: operands up to 64 x 64, powers up to |x| = 10^4,
// within one work budget.
using namespace fuzzing;
constexpr size_t kMaxArgs = 24;

enum Kind {
    kNone,
    kFile644,
    kFile600,
    kFile444,
    kLink,
    kFifo,
    kSocket,
    kFolder,
    kTwoNames,
    kDangling,
    kKinds
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// The scratch folder of this process, on tmpfs where there is one (a save syncs its file).
const std::string& Scratch() {
    static const std::string dir =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vmcf-" +
        std::to_string(getpid());
    return dir;
}

std::string In(const char* name) {
    return Scratch() + "/" + name;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps a FIFO target open for reading and drains it, so that a save into it neither blocks
// nor fills the pipe.
class FifoDrain {
  public:
    explicit FifoDrain(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK)) {
        Check(fd_ >= 0);
        thread_ = std::thread([this] {
            char buf[65536];
            while (!stop_.load()) {
                if (::read(fd_, buf, sizeof buf) <= 0) ::usleep(200);
            }
        });
    }
    ~FifoDrain() {
        stop_.store(true);
        thread_.join();
        ::close(fd_);
    }

  private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    Check(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    Check(path.size() < sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    Check(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    return fd;
}

const std::string kTargetContent = "old content\n";

// Lays out the scene: the pane files, the project file and the target.
void MakeScene(Kind kind, std::string_view a, std::string_view b, std::string_view project,
               int& socketFd) {
    fs::create_directories(Scratch());
    WriteFile(In("a.txt"), a);
    WriteFile(In("b.txt"), b);
    WriteFile(In("p.mtx"), project);
    const std::string target = In("t");
    switch (kind) {
    case kNone:
    case kKinds:
        break;
    case kFile644:
    case kFile600:
    case kFile444:
        WriteFile(target, kTargetContent);
        ::chmod(target.c_str(), kind == kFile644 ? 0644 : kind == kFile600 ? 0600 : 0444);
        break;
    case kLink:
        WriteFile(In("real"), kTargetContent);
        fs::create_symlink(In("real"), target);
        break;
    case kFifo:
        Check(::mkfifo(target.c_str(), 0644) == 0);
        break;
    case kSocket:
        socketFd = MakeSocket(target);
        break;
    case kFolder:
        fs::create_directory(target);
        break;
    case kTwoNames:
        WriteFile(target, kTargetContent);
        fs::create_hard_link(target, In("t2"));
        break;
    case kDangling:
        fs::create_symlink(In("nowhere"), target);
        break;
    }
}

// After the run: the target is still of its kind, and no temporary file is left.
void CheckScene(Kind kind) {
    const std::string target = In("t");
    struct stat st;
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    // The file type each kind must still have, in the order of Kind.
    static const mode_t kType[kKinds] = {0,       S_IFREG,  S_IFREG, S_IFREG, S_IFLNK,
                                         S_IFIFO, S_IFSOCK, S_IFDIR, S_IFREG, S_IFLNK};
    if (kind != kNone) Check(exists && (st.st_mode & S_IFMT) == kType[kind]);
    if (kind == kFile644 || kind == kFile600 || kind == kFile444)
        Check((st.st_mode & 07777) == (kind == kFile644   ? 0644u
                                       : kind == kFile600 ? 0600u
                                                          : 0444u));
    if (kind == kTwoNames) {
        Check(st.st_nlink == 2);
        Check(ReadFile(target) == ReadFile(In("t2")));
    }
    for (const auto& e : fs::directory_iterator(Scratch()))
        Check(e.path().filename().string().rfind(".vm~", 0) != 0);
}

// The file a file option names, chosen by the first byte of its word: a, b, p (project), t
// (target), n (a new name), l (a link to the target), - (standard input), any other byte by
// its value % 7 in that order. A pane file read from the FIFO would wait for a writer that
// never comes: the A file stands in for it.
std::string FileArgument(std::string_view option, std::string_view word, Kind kind) {
    const std::string_view letters = "abptnl-";
    const size_t letter = word.empty() ? 0 : letters.find(word[0]);
    unsigned pick = letter != std::string_view::npos ? static_cast<unsigned>(letter)
                                                     : static_cast<unsigned char>(word[0]) % 7;
    if (kind == kFifo && (option == "--a" || option == "--b") && (pick == 3 || pick == 5)) pick = 0;
    switch (pick) {
    case 0:
        return In("a.txt");
    case 1:
        return In("b.txt");
    case 2:
        return In("p.mtx");
    case 3:
        return In("t");
    case 4:
        return In("new");
    case 5: {
        std::error_code ec;
        fs::create_symlink(In("t"), In("l"), ec);
        return In("l");
    }
    default:
        // Standard input for a pane; for a project or a save, a file of that name.
        return option == "--a" || option == "--b" ? "-" : In("-");
    }
}

bool IsFileOption(std::string_view a) {
    return a == "--a" || a == "--b" || a == "--open" || a == "--save" || a == "--save-result";
}

int32_t Dimension(std::string_view text) {
    Unit1::TextPane pane;
    pane.SetText(text);
    return std::max(Unit1::PaneRowCount(pane), Unit1::PaneColCount(pane));
}

// The larger count of a project file's blocks (0 when the bytes are too short to say): the
// loader takes any sound shape, and a 1 x 4096 operand would ask some commands for 4096^2.
int64_t ProjectDimension(std::string_view bytes) {
    auto count = [&](size_t at) -> int64_t {
        if (bytes.size() < at + 4) return -1;
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k)
            u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        return static_cast<int32_t>(u);
    };
    const int64_t ra = count(14), ca = count(18);
    if (ra < 0 || ca < 0) return 0;
    if (ra > kMaxDimension || ca > kMaxDimension) return std::max(ra, ca);
    const int64_t atB = 22 + (ra > 0 && ca > 0 ? 10 * ra * ca : 0);
    const int64_t rb =
        atB < static_cast<int64_t>(bytes.size()) ? count(static_cast<size_t>(atB)) : -1;
    const int64_t cb =
        atB < static_cast<int64_t>(bytes.size()) ? count(static_cast<size_t>(atB) + 4) : -1;
    return std::max({ra, ca, rb, cb, int64_t{0}});
}

struct RemoveScene {
    ~RemoveScene() {
        std::error_code ec;
        fs::remove_all(Scratch(), ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<Kind>((data[0] & 0x7F) % 10);
    const char sep = (data[0] & 0x80) ? ',' : '.';
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (fields.size() < 3) {
        const size_t nul = all.find('\0', start);
        if (nul == std::string_view::npos) break;
        fields.push_back(all.substr(start, nul - start));
        start = nul + 1;
    }
    if (fields.size() < 3) return 0;
    const std::string_view argText = fields[2];
    fields[2] = all.substr(start); // the project file
    for (const auto& f : fields)
        if (f.size() > kMaxPaneText) return 0;
    if (argText.size() > 4096) return 0;

    std::vector<std::string> words;
    for (size_t at = 0; at <= argText.size() && words.size() < kMaxArgs;) {
        size_t end = argText.find('\n', at);
        if (end == std::string_view::npos) end = argText.size();
        words.emplace_back(argText.substr(at, end - at));
        at = end + 1;
    }

    // Bound the work as the core target does.
    const int64_t n = std::max<int64_t>(
        {Dimension(fields[0]), Dimension(fields[1]), ProjectDimension(fields[2]), 1});
    if (n > kMaxDimension) return 0;
    const double cube = static_cast<double>(n * n * n);
    long double x = 1;
    bool xIsNumber = true;
    double work = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--x" && i + 1 < words.size())
            xIsNumber = Unit1::TryStrToExtended(words[i + 1], sep, x);
    }
    for (const auto& w : words) {
        const bool isAuto = w == "Auto";
        const Unit1::CommandInfo* c = Unit1::FindCommand(w);
        if (!isAuto && c == nullptr) continue;
        if (!AddCommandWork(work, cube, isAuto, w == "A^x" || w == "B^x", xIsNumber, x)) return 0;
    }
    if (work > kWorkBudget) return 0;

    const RemoveScene cleanup;
    int socketFd = -1;
    MakeScene(kind, fields[0], fields[1], fields[2], socketFd);

    std::vector<std::string> args;
    for (size_t i = 0; i < words.size(); ++i) {
        args.push_back(words[i]);
        if (IsFileOption(words[i]) && i + 1 < words.size()) {
            args.push_back(FileArgument(words[i], words[i + 1], kind));
            ++i;
        }
    }
    std::istringstream in{std::string(fields[0])};
    std::ostringstream out, err;
    int status;
    {
        std::unique_ptr<FifoDrain> drain;
        if (kind == kFifo) drain = std::make_unique<FifoDrain>(In("t"));
        status = velmora::RunCli(args, sep, in, out, err);
    }
    if (socketFd >= 0) ::close(socketFd);
    if (std::getenv("VELMORA_FUZZ_VERBOSE"))
        std::fprintf(stderr, "exit %d\n%s%s", status, out.str().c_str(), err.str().c_str());
    Check(status >= 0 && status <= 3);
    CheckScene(kind);
    return 0;
}
