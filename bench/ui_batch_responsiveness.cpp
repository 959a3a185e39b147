// Runs a batch over the pictures given, through the real window, and measures how long the UI
// thread's event loop goes without a turn while the worker compresses: a zero-interval timer
// notes every turn. The log and status updates the batch hands over are part of what is timed.
// Prints the batch's wall time, the longest gap and the 99th percentile of the gaps.
// Usage: ui_batch_responsiveness PICTURE...   (run it under xvfb-run for real painting)
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

#include "app/main_window.h"
#include "bench/ui_bench_support.h"
#include "engine/compress.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PICTURE...\n", argv[0]);
    return 2;
  }
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  QMainWindow root;
  trelvo::TrelvoApp app(&root);
  auto dialogs = std::make_unique<trelvo::bench::AnsweringDialogs>();
  trelvo::bench::AnsweringDialogs* answers = dialogs.get();
  app.use_dialogs(std::move(dialogs));
  app.file_list->files.assign(argv + 1, argv + argc);
  app.file_list->_refresh_file_list();
  root.show();
  // Let the first paint pass before anything is timed.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents();

  std::vector<double> gaps_ms;
  QElapsedTimer since_turn;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, &root, [&] {
    gaps_ms.push_back(static_cast<double>(since_turn.nsecsElapsed()) / 1e6);
    since_turn.restart();
    if (!app.batch->batch_running()) QApplication::quit();
  });

  QElapsedTimer batch;
  batch.start();
  app.file_list->btn_run->click();
  since_turn.start();
  turn.start();
  QApplication::exec();
  const double seconds = static_cast<double>(batch.elapsed()) / 1000.0;

  std::sort(gaps_ms.begin(), gaps_ms.end());
  const double longest = gaps_ms.empty() ? 0.0 : gaps_ms.back();
  const double p99 = gaps_ms.empty() ? 0.0 : gaps_ms[gaps_ms.size() * 99 / 100];
  std::printf(
      "batch of %d picture(s): %.2f s, %zu event-loop turns, longest gap %.1f ms, "
      "99th percentile %.3f ms, %d summary box(es)\n",
      argc - 1, seconds, gaps_ms.size(), longest, p99, answers->shown);
  return answers->shown == 1 ? 0 : 1;
}
