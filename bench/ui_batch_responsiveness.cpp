// Runs a batch over the pictures given, through the real window and its worker processes, and
// measures how long the UI thread's event loop goes without a turn while the workers compress: a
// zero-interval timer notes every turn. The log and status updates the batch hands over are part
// of what is timed. Prints the batch's wall time, the workers, the longest gap, the 99th
// percentile of the gaps, and the window process's peak resident memory (the workers' own is not
// counted: they are other processes).
// Usage: ui_batch_responsiveness PICTURE...   (run it under xvfb-run for real painting)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "batch/batch_run.h"
#include "bench/ui_bench_support.h"
#include "tests/app/user_settings.h"
#include "trelvo/engine/runtime.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/style_names.h"

namespace {

// This process's peak resident memory in MiB, from the kernel's accounting.
double peak_resident_mib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0.0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
  }
  return 0.0;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PICTURE...\n", argv[0]);
    return 2;
  }
  // The benches run with the settings a first start has, whatever the user chose.
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  trelvo::BatchOptions workers;
  workers.worker_program = TRELVO_WORKER_PROGRAM;
  QMainWindow root;
  trelvo::TrelvoApp app(&root, workers);
  auto dialogs = std::make_unique<trelvo::bench::AnsweringDialogs>();
  trelvo::bench::AnsweringDialogs* answers = dialogs.get();
  app.use_dialogs(std::move(dialogs));
  app.file_list().add_paths(std::vector<std::string>(argv + 1, argv + argc));
  root.show();
  // Let the first paint pass before anything is timed.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents();
  const double idle_mib = peak_resident_mib();

  QElapsedTimer batch;
  std::vector<double> gaps_ms;
  double longest_at_s = 0.0;
  double longest_seen = 0.0;
  // The UI thread's own processor time over the longest gap: far below the gap means the thread
  // was waiting for a core, not busy with the window's work.
  double longest_busy_ms = 0.0;
  double busy_at_turn_ms = thread_cpu_ms();
  double longest_stretch_ms = 0.0;
  QElapsedTimer since_turn;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, &root, [&] {
    gaps_ms.push_back(static_cast<double>(since_turn.nsecsElapsed()) / 1e6);
    const double busy_now_ms = thread_cpu_ms();
    if (gaps_ms.back() > longest_seen) {
      longest_seen = gaps_ms.back();
      longest_at_s = static_cast<double>(batch.elapsed()) / 1000.0;
      longest_busy_ms = busy_now_ms - busy_at_turn_ms;
    }
    longest_stretch_ms = std::max(longest_stretch_ms, busy_now_ms - busy_at_turn_ms);
    busy_at_turn_ms = busy_now_ms;
    since_turn.restart();
    if (!app.batch().batch_running()) QApplication::quit();
  });

  batch.start();
  since_turn.start();
  app.window()->findChild<QPushButton*>(trelvo::RUN_BUTTON_NAME)->click();
  turn.start();
  QApplication::exec();
  const double seconds = static_cast<double>(batch.elapsed()) / 1000.0;

  std::sort(gaps_ms.begin(), gaps_ms.end());
  const double longest = gaps_ms.empty() ? 0.0 : gaps_ms.back();
  const double p99 = gaps_ms.empty() ? 0.0 : gaps_ms[gaps_ms.size() * 99 / 100];
  std::printf(
      "batch of %d picture(s) on %u cores: %.2f s, %zu event-loop turns, longest gap %.1f ms "
      "(ending %.2f s in, %.1f ms of it busy), "
      "99th percentile %.3f ms, longest busy stretch %.1f ms; window process peak %.0f MiB (%.0f "
      "MiB before the batch); "
      "%d summary box(es)\n",
      argc - 1, std::thread::hardware_concurrency(), seconds, gaps_ms.size(), longest, longest_at_s,
      longest_busy_ms, p99, longest_stretch_ms, peak_resident_mib(), idle_mib, answers->shown);
  return answers->shown == 1 ? 0 : 1;
}
