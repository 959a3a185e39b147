#include "app/start_up.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <clocale>
#include <cstdlib>

#include "app/main_window.h"

namespace trelvo {
namespace {

// The program takes no command line; the toolkit still wants one.
class ToolkitApplication {
 public:
  ToolkitApplication() : app_(argc_, argv_) {
    // The toolkit adopts the user's locale; numbers in log lines and sizes stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
  }

 private:
  int argc_ = 1;
  char name_[7] = "trelvo";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
};

}  // namespace

void run_main_app() {
  ToolkitApplication toolkit;
  QMainWindow root;
  TrelvoApp app(&root);
  root.show();
  QApplication::exec();
  leave_if_batch_running();
}

void leave_if_batch_running() {
  if (batch_worker_alive()) std::_Exit(EXIT_SUCCESS);
}

int report_start_up_failure(const std::string& reason) {
  ToolkitApplication toolkit;
  QMessageBox::critical(nullptr, QStringLiteral("Trelvo"),
                        QStringLiteral("Trelvo cannot start:\n") + QString::fromStdString(reason));
  return EXIT_FAILURE;
}

}  // namespace trelvo
