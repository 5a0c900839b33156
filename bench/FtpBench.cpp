// FTP retrieval speed: the client against a local pyftpdlib server, next to curl (one big file)
// and lftp (many small files) against the same server in the same run. Prints wall time, CPU
// seconds and peak memory of each, and the client's ratios to its peer.
//
//   apt-get install -y curl lftp python3-pyftpdlib
//   cmake --build build --target ftp_bench && build/bench/ftp_bench [BIG_MIB] [FILES]
// (defaults: a 1024 MiB file and 2000 files of 4 KiB; files are written under /tmp).
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ftp/QsFtp.h"
#include "platform/Clock.h"

namespace {

struct Figures {
  double wall = 0, cpu = 0;
  long peakKiB = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Each run starts with no dirty pages left by the one before (or by the test files): their
// write-back would otherwise fall into the next run's time, always against the same side.
void Settle() { ::sync(); }

// A child process's figures (curl, lftp).
Figures RunChild(const std::vector<std::string>& argv) {
  Settle();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  f.peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  return f;
}

// The client in this process: peak memory is the process's, which is little more than the client.
class Runner {
 public:
  Runner(std::uint16_t port) {
    client_.SetServerAddress("127.0.0.1");
    client_.SetWsPort(std::to_string(port));
    client_.SetUserName("kwmoro");
    client_.SetPassword("qk47ze19");
    client_.SetPassiveMode(true);
    client_.OnFtpStatus = TFtpStatusEvent(this, &Runner::Status);
    client_.OnFtpError = TFtpErrorEvent(this, &Runner::Error);
  }
  bool LogOn() {
    client_.LogOn();
    return Wait(fsLoggedIn);
  }
  bool Retrieve(const std::string& remote, const std::string& local) {
    if (!client_.RetrieveFile(remote, local, rtReplace)) return false;
    return Wait(fsTransferComplete);
  }
  void LogOff() { client_.LogOff(); }

 private:
  bool Wait(TFtpStatusCode code) {
    last_ = -1;
    platform::MSG msg;
    while (last_ != code && !failed_) {
      if (platform::PeekMessage(msg, platform::PM_REMOVE))
        platform::DispatchMessage(msg);
      else
        platform::WaitMessage(100);
    }
    return !failed_;
  }
  void Status(platform::TComponent*, TFtpStatusCode code, const char*) { last_ = code; }
  void Error(platform::TComponent*, std::int32_t code, const char* text) {
    std::fprintf(stderr, "error %d %s\n", code, text ? text : "");
    failed_ = true;
  }
  TQsFtpClient client_{nullptr};
  int last_ = -1;
  bool failed_ = false;
};

Figures Measure(const std::function<void()>& body) {
  Settle();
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
  // The server, on a port of its choosing; it prints "READY port".
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    dup2(pipeFds[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);  // the server's request log
    execl("/usr/bin/python3", "python3", QS_SOURCE_DIR "/scripts/ftp-server.py", "--root", root.c_str(), nullptr);
    _exit(127);
  }
  char line[64] = {};
  if (read(pipeFds[0], line, sizeof line - 1) <= 0) return 1;
  const std::uint16_t port = static_cast<std::uint16_t>(std::atoi(line + 6));
  const std::string url = "ftp://kwmoro:qk47ze19@127.0.0.1:" + std::to_string(port);

  Runner runner(port);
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
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::system(("rm -rf " + base).c_str());
  return 0;
}
