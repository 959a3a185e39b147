// The frame of the main window: construction order, header, footer, size and position, and the
// window host the workspace's panels are built through.
#include "app/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/close_guard.h"
#include "app/list_log_splitter.h"
#include "app/progress_bar.h"
#include "app/resources.h"
#include "app/window_geometry.h"
#include "app/window_memory.h"
#include "workspace/batch_view.h"
#include "workspace/compare_view.h"
#include "workspace/dialogs.h"
#include "workspace/file_drop.h"
#include "workspace/file_list_panel.h"
#include "workspace/settings_card.h"
#include "workspace/style_names.h"
#include "workspace/window_settings.h"

namespace trelvo {
namespace {

constexpr int HEADER_ICON_SIZE = 40;

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Passes the panels' requests on to the app's private members, looking each one up at the time of
// the call. It can therefore be created before the log card, but log() and the progress setters
// need build_log_and_progress() to have run, because their widgets are null until then.
class TrelvoApp::Host final : public WindowHost {
 public:
  explicit Host(TrelvoApp& app) : app_(app) {}

  QMainWindow* window() const override { return app_.root_; }
  const ThemeValues& theme() const override { return app_.theme_; }
  // Read afresh on each call, so a set swapped in by use_dialogs() serves the next request. A
  // reference held across the swap would dangle.
  Dialogs& dialogs() override { return *app_.dialogs_; }
  QPushButton* make_button(QWidget* parent, const QString& text,
                           std::function<void()> command) override {
    return app_.make_button(parent, text, std::move(command));
  }
  QLabel* make_label(const QString& text, const QFont& font, const QString& fg,
                     const QString& bg) override {
    return app_.make_label(text, font, fg, bg);
  }
  Card make_card() override { return app_.make_card(); }
  void add_hover_reaction(QPushButton* button) override { app_.add_hover_reaction(button); }
  void place(QWidget* panel, QMargins outer, int stretch) override {
    app_.place(panel, outer, stretch);
  }
  void show_now(QWidget* changed) override { app_.show_now(changed); }
  void add_tab_stop(QWidget* control) override { app_.tab_stops_.push_back(control); }
  void log(const std::string& message) override { app_.log(message); }
  void set_progress(double percent) override { app_.progress_->set_percent(percent); }
  void set_progress_text(const QString& text) override { app_.progress_label_->setText(text); }

 private:
  TrelvoApp& app_;
};

TrelvoApp::TrelvoApp(QMainWindow* root_window, BatchOptions batch_options)
    : root_(root_window), dialogs_(make_system_dialogs()) {
  root_->setWindowTitle(qt_text(APP_NAME) + QStringLiteral(" — Compress & Optimize Documents"));
  set_window_icon(root_);
  set_palette();
  set_fonts();
  set_up_widget_styles();
  // Created before the panels, which are given a reference to it, and after the palette and fonts
  // that it hands out.
  host_ = std::make_unique<Host>(*this);

  auto* central = new QWidget;
  root_->setCentralWidget(central);
  window_column_ = new QVBoxLayout(central);
  window_column_->setContentsMargins(0, 0, 0, 0);
  window_column_->setSpacing(0);
  column_ = window_column_;

  // batch_ is still null here and is looked up only when the callback runs, so the callback must
  // not fire before the batch view is created below.
  file_list_ = std::make_unique<FileListPanel>(*host_, [this] { batch_->start_batch_thread(); });
  // The worker program is copied into the callback now, because batch_options is moved into the
  // batch view further down.
  file_list_->on_row_opened([this, program = batch_options.worker_program](
                                const std::string& file, const std::string& copy) {
    open_compare_view(root_, file, copy, program);
  });
  settings_ = std::make_unique<SettingsCard>(*host_);
  // Built last of the three because it takes references to the other two, which must outlive it.
  batch_ = std::make_unique<BatchView>(*host_, *file_list_, *settings_, std::move(batch_options));

  build_header();
  file_list_->build_toolbar();
  // The list above the splitter's handle, the settings and the log below it.
  splitter_ = new ListLogSplitter;
  window_column_->addWidget(splitter_, 1);
  // From here place() fills the upper pane; the next pane_column() call adds the lower one.
  // ListLogSplitter shares out height changes only while there are exactly two panes.
  column_ = pane_column(splitter_);
  file_list_->build_file_list();
  column_ = pane_column(splitter_);
  settings_->build_settings();
  // Needs the batch view to exist already, since the progress row takes its Stop button.
  build_log_and_progress();
  // Back to the window's own column, so that the run button and footer sit below the splitter and
  // keep their place when its handle moves.
  column_ = window_column_;
  file_list_->build_run_button();
  build_footer();
  // Runs after the last builder, since a control added to the list later would not be linked.
  set_tab_order();
  accept_file_drops(root_, *file_list_,
                    [this](const std::vector<std::string>& paths) { batch_->take_paths(paths); });
  guard_close(root_, [this] { return may_close(); });
  // Goes through close() rather than quitting the application, so that the shortcut meets the same
  // guard as the window's close control.
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), root_), &QShortcut::activated,
                   root_, [this] { root_->close(); });
  finalize_window_geometry();
}

TrelvoApp::~TrelvoApp() {
  // Saved first, while the panels are still whole. The resets that follow run before any member is
  // destroyed, so the host and the dialogs are still there while the panels end.
  remember_window(*open_user_settings(), *root_, *splitter_);
  batch_.reset();
  settings_.reset();
  file_list_.reset();
}

std::string TrelvoApp::take_handed_paths(const std::vector<std::string>& paths) {
  // Clears only the minimized flag and keeps the others, so a maximized window comes back
  // maximized.
  root_->setWindowState((root_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  root_->raise();
  root_->activateWindow();
  if (paths.empty()) return "Brought the Trelvo window already open to the front.";
  const std::string count = std::to_string(paths.size()) + " path(s)";
  if (batch_->batch_running()) {
    batch_->take_paths(paths);
    return "The Trelvo window already open is running a batch: " + count + " queued; " +
           DURING_BATCH_HINT;
  }
  // Scanning a large folder takes longer than the later start waits for its answer: the window
  // answers first and adds them on its next turn.
  QTimer::singleShot(0, root_, [this, paths] { batch_->take_paths(paths); });
  return "Gave " + count + " to the Trelvo window already open; its log says what was added.";
}

// Without a batch the window closes unasked. Otherwise the batch is told to quit before true is
// returned, so the close never goes ahead with the batch left untold.
bool TrelvoApp::may_close() {
  if (!batch_->batch_running()) return true;
  const bool stop = dialogs_->ask(
      root_, QStringLiteral("Stop and quit?"),
      QStringLiteral("A batch is running. Quitting stops it now: the files in progress get no "
                     "new copy, and the copies already made stay."),
      QStringLiteral("Stop and Quit"), QStringLiteral("Keep Running"));
  if (stop) batch_->quit_batch();
  return stop;
}

void TrelvoApp::use_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

// The margins belong to a box wrapped around the panel, and `stretch` applies to that box within
// the column. With no alignment the panel fills the box; with one, as for the footer, it keeps its
// preferred size.
void TrelvoApp::place(QWidget* panel, QMargins outer, int stretch, Qt::Alignment alignment) {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(outer);
  box->setSpacing(0);
  box->addWidget(panel, 0, alignment);
  column_->addLayout(box, stretch);
}

QVBoxLayout* TrelvoApp::pane_column(QSplitter* splitter) {
  auto* pane = new QWidget;
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  splitter->addWidget(pane);
  return column;
}

void TrelvoApp::build_header() {
  auto* header = new QFrame;
  header->setObjectName("header");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 12, 20, 12);
  row->setSpacing(0);

  // The program's own icon, as the window's title bar and the desktop show it; the emblem where
  // the icon file could not be read.
  QLabel* emblem =
      make_label(QString(), QFont("Segoe UI Emoji", 22), theme_.accent_color, theme_.card_color);
  emblem->setObjectName(HEADER_ICON_NAME);
  // The constructor sets the window icon before it builds the header; the other way round, this
  // would find no icon and show the emblem.
  if (root_->windowIcon().isNull()) {
    emblem->setText(QStringLiteral("🗜️"));
  } else {
    emblem->setPixmap(root_->windowIcon().pixmap(HEADER_ICON_SIZE, HEADER_ICON_SIZE));
  }
  row->addWidget(emblem);
  row->addSpacing(12);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(
      make_label(qt_text(APP_NAME), theme_.font_title, theme_.text_dark, theme_.card_color));
  lines->addWidget(make_label(QStringLiteral("Compress & optimize Excel · Word · PowerPoint · "
                                             "PDF · Images — file by file or a whole folder"),
                              theme_.font_small, theme_.text_muted, theme_.card_color));
  row->addLayout(lines, 1);
  place(header, {});

  auto* line = new QFrame;
  line->setObjectName("header_line");
  line->setFixedHeight(1);
  place(line, {});
}

void TrelvoApp::build_footer() {
  QLabel* footer = make_label(
      QStringLiteral("Your originals are never changed: each compressed copy is saved as a new "
                     "file."),
      theme_.font_small, theme_.text_muted, theme_.bg_color);
  place(footer, {0, 0, 0, 8}, 0, Qt::AlignHCenter);
}

void TrelvoApp::set_tab_order() {
  // Links each control to the one before it: three stops give first to second, then second to
  // third. With none or one the loop does nothing.
  for (std::size_t i = 1; i < tab_stops_.size(); ++i) {
    QWidget::setTabOrder(tab_stops_[i - 1], tab_stops_[i]);
  }
}

void TrelvoApp::finalize_window_geometry() {
  // Polishing applies the style sheet's sizes; activating the layouts makes the size hint final.
  root_->ensurePolished();
  window_column_->activate();
  root_->layout()->activate();
  const QSize requested = root_->sizeHint();
  // The size hint becomes the minimum, so the user cannot shrink the window below what its content
  // asks for.
  root_->setMinimumSize(requested);

  const QSize screen = root_->screen()->size();
  const WindowGeometry geometry =
      opening_geometry(requested.width(), requested.height(), screen.width(), screen.height());
  root_->resize(geometry.width, geometry.height);
  root_->move(geometry.x, geometry.y);
  // Comes after the computed size and position, so that whatever it restores replaces them.
  restore_window(*open_user_settings(), *root_, *splitter_);
}

}  // namespace trelvo
