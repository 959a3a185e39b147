// Runs the real window over the pictures of the folder argv[1], closes the window as soon as the
// engine has started on the first one, and leaves the event loop the way the program does.
// Exits with 0 when the process ended there, with 3 when the batch had already finished.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/start_up.h"
#include "engine/compress.h"
#include "tests/workspace/fake_dialogs.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  QMainWindow root;
  trelvo::TrelvoApp app(&root);
  trelvo::testing::FakeDialogs* dialogs = trelvo::testing::use_fake_dialogs(app);
  dialogs->folder_answers.push_back(argv[1]);
  app.add_folder();

  // An engine that reports every millisecond, so that the worker keeps handing lines to the
  // window while the process ends.
  std::atomic<bool> engine_started{false};
  app.use_compressor([&engine_started](const std::string& path, int quality, int max_size,
                                       const trelvo::LogCallback& log) {
    engine_started = true;
    for (int i = 0; i < 300; ++i) {
      log("   step " + std::to_string(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return trelvo::compress_single_file(path, quality, max_size, log);
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &root, [&] {
    if (engine_started) root.close();
  });
  watch.start(1);

  root.show();
  app.start_batch_thread();
  QApplication::exec();
  trelvo::leave_if_batch_running();
  return 3;
}
