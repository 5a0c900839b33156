// FTP retrieval speed and memory: the client against a local pyftpdlib server, next to curl, wget
// and lftp fetching the same files from the same server in the same run.
//
//   apt-get install -y curl wget lftp python3-pyftpdlib
//   cmake --build build --target ftp_bench && build/bench/ftp_bench [BIG_MIB] [FILES] [ROUNDS] [DIR...]
// (defaults: a 1024 MiB file, 1000 files of 4 KiB, 5 rounds, downloads into /dev/shm (tmpfs) and
// /tmp (here the disk's file system); the served files live in /dev/shm).
//
// Every download runs in a process of its own (the client too: this program started again with
// --get, --many or --list), so that wall time, CPU seconds and peak memory are each its own; the
// client's process ends once its QUIT is answered and the connection closed, as the others do. The
// rounds interleave the four programs, in an order that turns each round, so that a slow moment of
// the machine does not fall on one of them only; the figure compared is the median, shown with
// the range. curl is left out of the many files: fetching a numbered range over one connection, it
// stalled for seconds between files against pyftpdlib. The big file is fetched once more from a
// server that requires TLS, against curl --ssl-reqd. Then the client's peak memory for a 64 MiB file against the big one, and for listings
// of 1 000 and 100 000 names: it should not grow with either.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchProcesses.h"
#include "bench/ClientRunner.h"
#include "tests/support/FtpServers.h"

namespace {

namespace fs = std::filesystem;
using bench::Figures;

constexpr long kTmpfsMagic = 0x01021994;

// ---- The client's own processes --------------------------------------------------------------------

int GetChild(std::uint16_t port, const std::string& remote, const std::string& local, const std::string& caFile = "") {
  bench::ClientRunner runner(port, caFile);
  if (!runner.LogOn() || !runner.Retrieve(remote, local)) return 1;
  runner.LogOffAndExit();
}

int ManyChild(std::uint16_t port, int files, const std::string& folder) {
  bench::ClientRunner runner(port);
  if (!runner.LogOn()) return 1;
  for (int i = 0; i < files; ++i)
    if (!runner.Retrieve("many/f" + std::to_string(i), folder + "/f" + std::to_string(i))) return 1;
  runner.LogOffAndExit();
}

int ListChild(std::uint16_t port, const std::string& path) {
  bench::ClientRunner runner(port);
  if (!runner.LogOn() || runner.List(path) <= 0) return 1;
  runner.LogOffAndExit();
}

// ---- Figures ---------------------------------------------------------------------------------------

struct Summary {
  double wall = 0, minWall = 0, maxWall = 0, cpu = 0;
  long peakKiB = 0;  // the largest of the rounds
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Summary Summarize(const std::vector<Figures>& runs) {
  std::vector<double> wall, cpu;
  Summary s;
  for (const Figures& f : runs) {
    wall.push_back(f.wall);
    cpu.push_back(f.cpu);
    s.peakKiB = std::max(s.peakKiB, f.peakKiB);
  }
  s.wall = Median(wall);
  s.cpu = Median(cpu);
  s.minWall = *std::min_element(wall.begin(), wall.end());
  s.maxWall = *std::max_element(wall.begin(), wall.end());
  return s;
}

// One contender: a name and how to run it into a fresh target (prepare clears what the last run left).
struct Contender {
  std::string name;
  std::vector<std::string> argv;
};

// Runs every contender rounds times, interleaved, and prints the medians and the client's ratios.
void Compare(const std::string& title, const std::vector<Contender>& contenders, int rounds,
             const std::function<void()>& prepare) {
  std::map<std::string, std::vector<Figures>> runs;
  const std::size_t n = contenders.size();
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < n; ++k) {
      const Contender& c = contenders[(k + static_cast<std::size_t>(round)) % n];
      prepare();
      int exitCode = 0;
      const Figures f = bench::RunChild(c.argv, {}, &exitCode);
      if (exitCode != 0) std::fprintf(stderr, "%s failed (exit code %d)\n", c.name.c_str(), exitCode);
      runs[c.name].push_back(f);
    }
  prepare();
  const Summary client = Summarize(runs["client"]);
  std::printf("%s, %d rounds (median wall s [range], median CPU s, peak KiB):\n", title.c_str(), rounds);
  for (const Contender& c : contenders) {
    const Summary s = Summarize(runs[c.name]);
    std::printf("  %-6s %6.3f [%6.3f-%6.3f] cpu %5.2f peak %7ld", c.name.c_str(), s.wall, s.minWall, s.maxWall, s.cpu,
                s.peakKiB);
    if (c.name != "client")
      std::printf("   client/%s: time %.2f cpu %.2f", c.name.c_str(), client.wall / s.wall, client.cpu / std::max(s.cpu, 1e-6));
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::string FileSystemOf(const std::string& dir) {
  struct statfs st {};
  if (statfs(dir.c_str(), &st) != 0) return "?";
  return st.f_type == kTmpfsMagic ? "tmpfs" : "disk";
}

void MakeFile(const std::string& path, long mib) {
  std::system(("head -c " + std::to_string(mib) + "M /dev/urandom > " + path).c_str());
}

void MakeNames(const std::string& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int fd = ::open((folder + "/name-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

class Bench {
 public:
  Bench(std::string self, std::string root, std::uint16_t port)
      : self_(std::move(self)), root_(std::move(root)), port_(std::to_string(port)),
        url_("ftp://kwmoro:qk47ze19@127.0.0.1:" + port_) {}

  void BigFile(long mib, const std::string& dir, int rounds) {
    const std::string out = dir + "/big.bin";
    Compare("big file, " + std::to_string(mib) + " MiB, into " + dir + " (" + FileSystemOf(dir) + ")",
            {{"client", {self_, "--get", port_, "big.bin", out}},
             {"curl", {"curl", "-s", "-o", out, url_ + "/big.bin"}},
             {"wget", {"wget", "-q", "-O", out, url_ + "/big.bin"}},
             {"lftp", {"lftp", "-c", "set cmd:fail-exit yes; open " + url_ + "; get big.bin -o " + out}}},
            rounds, [&] { fs::remove(out); });
  }

  void ManyFiles(int files, const std::string& dir, int rounds) {
    const std::string out = dir + "/many";
    Compare(std::to_string(files) + " files of 4 KiB, into " + dir + " (" + FileSystemOf(dir) + ")",
            {{"client", {self_, "--many", port_, std::to_string(files), out}},
             {"wget", {"wget", "-q", "-nd", "-P", out, url_ + "/many/*"}},
             {"lftp", {"lftp", "-c", "set cmd:fail-exit yes; open " + url_ + "; mirror many " + out}}},
            rounds, [&] {
              fs::remove_all(out);
              fs::create_directories(out);
            });
  }

  // The client's peak memory for one retrieval of the served big.bin (as it stands) or one listing.
  long PeakOfGet(const std::string& dir) {
    const std::string out = dir + "/peak.bin";
    const long peak = bench::RunChild({self_, "--get", port_, "big.bin", out}).peakKiB;
    fs::remove(out);
    return peak;
  }
  long PeakOfList(const std::string& path) { return bench::RunChild({self_, "--list", port_, path}).peakKiB; }

 private:
  std::string self_, root_, port_, url_;
};

// The big file again from a vsftpd that requires TLS, against curl --ssl-reqd, both trusting a
// certificate made for the run. (pyftpdlib resets a data connection whose handshake comes before
// it has sent its 150, which curl's always does.)
void BigFileOverTls(const std::string& self, const std::string& root, long mib, const std::string& dir, int rounds) {
  const std::string cert = root + "/../ftpbench-cert-" + std::to_string(getpid()) + ".pem";
  const std::string key = cert + ".key";
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::printf("over TLS: openssl could not make a certificate; skipped\n");
    return;
  }
  ftpserver::Options options;
  options.root = root;
  options.tlsCertificate = cert;
  options.tlsKey = key;
  std::string reason;
  const auto server = ftpserver::Server::Start(ftpserver::Kind::Vsftpd, options, reason);
  if (!server) std::printf("over TLS: %s; skipped\n", reason.c_str());
  if (server) {
    const std::string port = std::to_string(server->Port());
    const std::string out = dir + "/big.bin";
    Compare("big file over TLS, " + std::to_string(mib) + " MiB, into " + dir + " (" + FileSystemOf(dir) + ")",
            {{"client", {self, "--get-tls", port, "big.bin", out, cert}},
             {"curl", {"curl", "-s", "--ssl-reqd", "--cacert", cert, "-o", out,
                       "ftp://kwmoro:qk47ze19@127.0.0.1:" + port + "/big.bin"}}},
            rounds, [&] { fs::remove(out); });
  }
  fs::remove(cert);
  fs::remove(key);
}

int Parent(const std::string& self, long bigMiB, int files, int rounds, const std::vector<std::string>& dirs) {
  const std::string tag = std::to_string(getpid());
  const std::string root = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : dirs.front()) + "/ftpbench-root-" + tag;
  std::vector<std::string> outs;
  for (const std::string& dir : dirs) outs.push_back(dir + "/ftpbench-out-" + tag);
  std::vector<std::string> scratch = outs;
  scratch.push_back(root);
  const bench::RemoveWhenGone cleanup(scratch);
  fs::create_directories(root + "/many");
  {
    const std::string block(4096, 'q');
    for (int i = 0; i < files; ++i) std::ofstream(root + "/many/f" + std::to_string(i)) << block;
  }
  MakeFile(root + "/big.bin", bigMiB);
  bench::LocalFtpServer server(root);
  if (server.Port() == 0) return 1;
  Bench bench(self, root, server.Port());
  for (const std::string& out : outs) fs::create_directories(out);
  for (const std::string& out : outs) bench.BigFile(bigMiB, out, rounds);
  for (const std::string& out : outs) bench.ManyFiles(files, out, rounds);
  BigFileOverTls(self, root, bigMiB, outs.front(), rounds);

  // Memory against the file's size and the listing's length (the largest of three runs each).
  const auto peak3 = [](const std::function<long()>& run) { return std::max({run(), run(), run()}); };
  const long peakBig = peak3([&] { return bench.PeakOfGet(outs.front()); });
  MakeFile(root + "/big.bin", 64);
  const long peakSmall = peak3([&] { return bench.PeakOfGet(outs.front()); });
  MakeNames(root + "/names1k", 1000);
  MakeNames(root + "/names100k", 100000);
  const long peakList1k = peak3([&] { return bench.PeakOfList("names1k"); });
  const long peakList100k = peak3([&] { return bench.PeakOfList("names100k"); });
  std::printf("client peak memory: file 64 MiB %ld KiB, %ld MiB %ld KiB; listing 1 000 names %ld KiB, 100 000 names %ld KiB\n",
              peakSmall, bigMiB, peakBig, peakList1k, peakList100k);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--get" && argc == 5) return GetChild(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3], argv[4]);
  if (mode == "--get-tls" && argc == 6)
    return GetChild(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3], argv[4], argv[5]);
  if (mode == "--many" && argc == 5)
    return ManyChild(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4]);
  if (mode == "--list" && argc == 4) return ListChild(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3]);
  const long bigMiB = argc > 1 ? std::atol(argv[1]) : 1024;
  const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::vector<std::string> dirs;
  for (int i = 4; i < argc; ++i) dirs.emplace_back(argv[i]);
  if (dirs.empty()) dirs = {"/dev/shm", "/tmp"};
  return Parent(self, bigMiB, files, rounds, dirs);
}
