// FTP retrieval speed: the client against a local pyftpdlib server, next to curl (one big file)
// and lftp (many small files) against the same server in the same run. Prints wall time, CPU
// seconds and peak memory of each, and the client's ratios to its peer.
//
//   apt-get install -y curl lftp python3-pyftpdlib
//   cmake --build build --target ftp_bench && build/bench/ftp_bench [BIG_MIB] [FILES]
// (defaults: a 1024 MiB file and 2000 files of 4 KiB; files are written under /tmp).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchProcesses.h"
#include "bench/ClientRunner.h"

namespace {

using bench::Figures;
using bench::RunChild;
using bench::Seconds;

// The client in this process: peak memory is the process's, which is little more than the client.
Figures Measure(const std::function<void()>& body) {
  bench::Settle();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  body();
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  f.cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime);
  f.peakKiB = after.ru_maxrss;
  return f;
}

void Print(const char* what, const Figures& ours, const Figures& theirs, const char* peer) {
  std::printf("%s: client %.2f s, %.2f CPU s, %ld KiB | %s %.2f s, %.2f CPU s, %ld KiB | ratios time %.2f cpu %.2f mem %.2f\n",
              what, ours.wall, ours.cpu, ours.peakKiB, peer, theirs.wall, theirs.cpu, theirs.peakKiB,
              ours.wall / theirs.wall, ours.cpu / (theirs.cpu > 0 ? theirs.cpu : 1e-9),
              static_cast<double>(ours.peakKiB) / static_cast<double>(theirs.peakKiB));
}

}  // namespace

int main(int argc, char** argv) {
  const long bigMiB = argc > 1 ? std::atol(argv[1]) : 1024;
  const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string base = "/tmp/ftpbench-" + std::to_string(getpid());
  const std::string root = base + "/root", out = base + "/out";
  std::system(("mkdir -p " + root + "/many " + out + "/many").c_str());
  std::system(("head -c " + std::to_string(bigMiB) + "M /dev/urandom > " + root + "/big.bin").c_str());
  {
    const std::string block(4096, 'q');
    for (int i = 0; i < files; ++i) std::ofstream(root + "/many/f" + std::to_string(i)) << block;
  }
  bench::LocalFtpServer server(root);
  if (server.Port() == 0) return 1;
  const std::string url = "ftp://kwmoro:qk47ze19@127.0.0.1:" + std::to_string(server.Port());

  bench::ClientRunner runner(server.Port());
  if (!runner.LogOn()) return 1;
  const Figures ourBig = Measure([&] { runner.Retrieve("big.bin", out + "/big.bin"); });
  std::remove((out + "/big.bin").c_str());
  const Figures curlBig = RunChild({"curl", "-s", "-o", out + "/big.bin", url + "/big.bin"});
  std::remove((out + "/big.bin").c_str());
  const Figures ourMany = Measure([&] {
    for (int i = 0; i < files; ++i) runner.Retrieve("many/f" + std::to_string(i), out + "/many/f" + std::to_string(i));
  });
  runner.LogOff();
  std::system(("rm -rf " + out + "/many && mkdir -p " + out + "/many").c_str());
  const Figures lftpMany =
      RunChild({"lftp", "-c", "set cmd:fail-exit yes; open " + url + "; mirror many " + out + "/many"});

  std::printf("big file %ld MiB, %d files of 4 KiB\n", bigMiB, files);
  Print("big file", ourBig, curlBig, "curl");
  Print("many files", ourMany, lftpMany, "lftp");
  std::system(("rm -rf " + base).c_str());
  return 0;
}
