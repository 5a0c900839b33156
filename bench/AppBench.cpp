// The application's own cost on top of the FTP client. One product folder holding one big file is
// fetched, against the same local pyftpdlib and in the same run, by
//   client    the FTP client alone (log on, retrieve, as an application drives it), its transfer
//             started as late as the program's (see MeasureSize);
//   headless  the setup-downloader program without a display, its lines read through a pipe;
//   qt        the main window in the Qt front end on the offscreen platform, Download clicked;
//   wget      wget fetching the same file (or the folder's files), the peer it is compared with.
// Each runs in a process of its own, so its CPU time and peak memory are its own. The time compared
// is the transfer, taken from the downloaded file's own times (created, last written): it leaves out
// the run's fixed pauses and polling timers, and is measured alike whatever shows the run.
// Two sizes show whether memory grows with the file. Then the product folder holds FILES files of
// 4 KiB instead, fetched by the program (both front ends) and by wget, the time being from the
// first file's creation to the last one's last write.
//
//   cmake --build build --target app_bench setup-downloader && build/bench/app_bench [BIG_MIB] [SMALL_MIB] [ROUNDS] [DIR] [FILES]
// (defaults: 1024, 64, 7, /tmp and 1000; the downloads are written under DIR, the served files
// under /dev/shm).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/HeadlessRun.h"
#include "app/uGetUpdateFile.h"
#include "bench/BenchProcesses.h"
#include "bench/ClientRunner.h"
#include "ui/qt/QtFrontEnd.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kFile = "big.bin";

// ---- The children ----------------------------------------------------------------------------------

// app_bench --client PORT LOCAL_FILE LEAD_SECONDS: the retrieval starts LEAD_SECONDS after the
// process did, as the program's does after its pauses and timers.
int ClientChild(std::uint16_t port, const std::string& local, double leadSeconds) {
  const auto started = std::chrono::steady_clock::now();
  bench::ClientRunner runner(port);
  if (!runner.LogOn()) return 1;
  std::this_thread::sleep_until(started + std::chrono::duration<double>(leadSeconds));
  if (!runner.Retrieve(std::string("ORV_program/") + kFile, local)) return 1;
  runner.LogOff();
  return 0;
}

// app_bench --qt: the main window, in English, with Download clicked and the question answered No;
// ends with the unattended program's exit code.
int QtChild(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  qtfront::QtFrontEnd front;
  THeadlessRun outcome(front, kDefaultStallSeconds, std::cerr);
  std::unique_ptr<TGetUpdateFile> window = TGetUpdateFile::Create({"ORV", "E"}, &outcome);
  front.Present(*window);
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::No)->click();
  });
  answerer.start(20);
  auto* download = front.WidgetOf(dynamic_cast<ui::TControl&>(*window->FindComponent("btnFileDownload")));
  QTimer::singleShot(0, qobject_cast<QAbstractButton*>(download), &QAbstractButton::click);
  outcome.Start();
  const int exitCode = front.Run();
  window->DoDestroy();
  return exitCode;
}

// ---- The parent ------------------------------------------------------------------------------------

struct Sample {
  double span = 0;  // the transfer, seconds
  double lead = 0;  // from the process's start to the transfer's, seconds
  double wall = 0;  // the whole process, seconds
  double cpu = 0;   // the whole process, CPU seconds
  long peakKiB = 0;
};

// What the rounds of one mode came to. On this kind of machine (a small virtual one) a run now and
// then is much faster or slower than the rest, on either side, so the median is the figure compared
// and the range is shown with it.
struct Summary {
  double medianSpan = 0, minSpan = 0, maxSpan = 0, medianCpu = 0, medianWall = 0;
  long peakKiB = 0;  // the largest of the rounds
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Summary Summarize(const std::vector<Sample>& runs) {
  std::vector<double> span, cpu, wall;
  Summary sum;
  for (const Sample& s : runs) {
    span.push_back(s.span);
    cpu.push_back(s.cpu);
    wall.push_back(s.wall);
    sum.peakKiB = std::max(sum.peakKiB, s.peakKiB);
  }
  sum.medianSpan = Median(span);
  sum.minSpan = *std::min_element(span.begin(), span.end());
  sum.maxSpan = *std::max_element(span.begin(), span.end());
  sum.medianCpu = Median(cpu);
  sum.medianWall = Median(wall);
  return sum;
}

class Bench {
 public:
  Bench(std::string self, const std::string& base, std::uint16_t port)
      : self_(std::move(self)), download_(base + "/c/Quillstage"), port_(port),
        url_("ftp://kwmoro:qk47ze19@127.0.0.1:" + std::to_string(port) + "/ORV_program/") {
    setenv("QUILLSTAGE_FTP_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("QUILLSTAGE_DRIVE_C", (base + "/c").c_str(), 1);
    setenv("QUILLSTAGE_ANSWER", "no", 1);
    fs::create_directories(download_);
  }

  // leadSeconds: for the client alone, when its transfer starts.
  Sample Run(const std::string& mode, double leadSeconds) {
    const std::string local = download_ + "/" + kFile;
    fs::remove_all(download_);
    fs::create_directories(download_);
    std::vector<std::string> argv = {self_, "--qt"};
    if (mode == "client") argv = {self_, "--client", std::to_string(port_), local, std::to_string(leadSeconds)};
    if (mode == "headless") argv = {QS_DOWNLOADER_PROGRAM, "ORV", "E"};
    if (mode == "wget") argv = {"wget", "-q", "-O", local, url_ + kFile};
    // wget would give each file the server's time as its last write.
    if (mode == "wget-many") argv = {"wget", "-q", "--no-use-server-timestamps", "-nd", "-P", download_, url_ + "*"};
    setenv("QUILLSTAGE_UI", "headless", 1);
    int exitCode = 0;
    const double started = RealSeconds();
    // The headless program's lines go to a pipe, as to a terminal; nothing reads the others'.
    const bench::Figures f = bench::RunChild(argv, [](const std::string&, double) {}, &exitCode);
    const FileTimes times = TimesOfFolder(download_);
    Sample s{times.written - times.created, times.created - started, f.wall, f.cpu, f.peakKiB};
    if (exitCode != 0 || s.span <= 0) {
      // A failed run has no figures worth showing; the rest would fail the same way.
      throw std::runtime_error(mode + ": the run failed (exit code " + std::to_string(exitCode) + ")");
    }
    return s;
  }

 private:
  // The transfer as the file system saw it, alike for every mode and untouched by how a front end
  // shows it: from the file's creation to its last write (the clock of file times ticks in a few
  // milliseconds).
  struct FileTimes {
    double created = 0, written = 0;
  };
  static FileTimes TimesOf(const std::string& path) {
    struct statx times {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &times) != 0 || (times.stx_mask & STATX_BTIME) == 0) return {};
    const auto seconds = [](const statx_timestamp& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; };
    return {seconds(times.stx_btime), seconds(times.stx_mtime)};
  }
  // The earliest creation and the latest write of the folder's files.
  static FileTimes TimesOfFolder(const std::string& folder) {
    FileTimes all{};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const FileTimes t = TimesOf(entry.path().string());
      if (t.created == 0) continue;
      if (all.created == 0 || t.created < all.created) all.created = t.created;
      all.written = std::max(all.written, t.written);
    }
    return all;
  }
  static double RealSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }

  std::string self_, download_;
  std::uint16_t port_;
  std::string url_;
};

// Every mode rounds times at one size, the modes interleaved so that a slow moment of the
// machine does not fall on one of them only. The client alone starts its transfer as late as the
// program did in the same round: on this machine a transfer that starts after seconds of idling
// ran a third slower than one started at once, whatever ran it, and that is not the program's cost.
std::map<std::string, Summary> MeasureSize(Bench& bench, int rounds) {
  std::map<std::string, std::vector<Sample>> samples;
  for (int round = 0; round < rounds; ++round) {
    const Sample headless = bench.Run("headless", 0);
    const Sample qt = bench.Run("qt", 0);
    samples["headless"].push_back(headless);
    samples["qt"].push_back(qt);
    samples["client"].push_back(bench.Run("client", (headless.lead + qt.lead) / 2));
    samples["wget"].push_back(bench.Run("wget", 0));
  }
  std::map<std::string, Summary> summaries;
  for (const auto& [mode, runs] : samples) summaries[mode] = Summarize(runs);
  return summaries;
}

// The many small files: the program in both front ends and wget, interleaved, in turning order.
std::map<std::string, Summary> MeasureMany(Bench& bench, int rounds) {
  const std::vector<std::string> modes = {"headless", "qt", "wget-many"};
  std::map<std::string, std::vector<Sample>> samples;
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < modes.size(); ++k) {
      const std::string& mode = modes[(k + static_cast<std::size_t>(round)) % modes.size()];
      samples[mode == "wget-many" ? "wget" : mode].push_back(bench.Run(mode, 0));
    }
  std::map<std::string, Summary> summaries;
  for (const auto& [mode, runs] : samples) summaries[mode] = Summarize(runs);
  return summaries;
}

// Each mode's medians, and its transfer time against the reference mode's and wget's.
void Report(const std::string& title, double mib, std::map<std::string, Summary>& at, const std::string& reference) {
  std::printf("%s, medians of the rounds:\n", title.c_str());
  for (const std::string mode : {"client", "headless", "qt", "wget"}) {
    if (at.count(mode) == 0) continue;
    const Summary& s = at[mode];
    std::printf("  %-8s transfer %6.3f s (%4.0f MiB/s, %+6.1f %% on the %s, %.2fx wget; range %.3f-%.3f s) | process %5.2f s, "
                "%4.2f CPU s, peak %6ld KiB\n",
                mode.c_str(), s.medianSpan, mib / s.medianSpan, (s.medianSpan / at[reference].medianSpan - 1) * 100,
                reference.c_str(), s.medianSpan / at["wget"].medianSpan, s.minSpan, s.maxSpan, s.medianWall, s.medianCpu,
                s.peakKiB);
  }
}

int Parent(const std::string& self, long bigMiB, long smallMiB, int rounds, const std::string& dir, int files) {
  const std::string base = dir + "/appbench-" + std::to_string(getpid());
  // The served file lives in memory (tmpfs, when there is one): this machine's memory manager
  // drops page cache that looks idle, and a server reading from disk in some runs only would
  // make the runs differ by more than what is measured.
  const std::string root = (fs::is_directory("/dev/shm") ? "/dev/shm" : dir) + "/appbench-root-" + std::to_string(getpid());
  const std::string product = root + "/ORV_program";
  const bench::RemoveWhenGone cleanup({base, root});
  fs::create_directories(product);
  bench::LocalFtpServer server(root);
  if (server.Port() == 0) return 1;
  Bench bench(self, base, server.Port());
  int exitCode = 0;
  try {
    for (const long mib : {smallMiB, bigMiB}) {
      std::system(("head -c " + std::to_string(mib) + "M /dev/urandom > " + product + "/" + kFile).c_str());
      std::map<std::string, Summary> summaries = MeasureSize(bench, rounds);
      Report(std::to_string(mib) + " MiB", static_cast<double>(mib), summaries, "client");
      std::fflush(stdout);
    }
    if (files > 0) {
      fs::remove(product + "/" + kFile);
      const std::string block(4096, 'q');
      for (int i = 0; i < files; ++i) std::ofstream(product + "/f" + std::to_string(i)) << block;
      std::map<std::string, Summary> summaries = MeasureMany(bench, rounds);
      Report(std::to_string(files) + " files of 4 KiB", files * 4096.0 / (1 << 20), summaries, "wget");
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 5 && std::string(argv[1]) == "--client")
    return ClientChild(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3], std::atof(argv[4]));
  if (argc == 2 && std::string(argv[1]) == "--qt") return QtChild(argc, argv);
  const long bigMiB = argc > 1 ? std::atol(argv[1]) : 1024;
  const long smallMiB = argc > 2 ? std::atol(argv[2]) : 64;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const std::string dir = argc > 4 ? argv[4] : "/tmp";
  const int files = argc > 5 ? std::atoi(argv[5]) : 1000;
  return Parent(self, bigMiB, smallMiB, rounds, dir, files);
}
