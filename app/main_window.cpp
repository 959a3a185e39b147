// The frame of the main window: construction order, header, footer, size and position.
#include "app/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>

#include "app/resources.h"
#include "app/window_geometry.h"
#include "workspace/dialogs.h"

namespace trelvo {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TrelvoApp::TrelvoApp(QMainWindow* root_window)
    : root(root_window),
      ui_receiver_(std::make_unique<QObject>()),
      dialogs_(make_system_dialogs()),
      compressor_(compress_single_file) {
  root->setWindowTitle(qt_text(APP_NAME) + QStringLiteral(" — Compress & Optimize Documents"));
  _set_window_icon(root);
  _set_palette();
  _set_fonts();
  files.clear();
  _set_up_widget_styles();

  auto* central = new QWidget;
  root->setCentralWidget(central);
  column_ = new QVBoxLayout(central);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  _build_header();
  _build_toolbar();
  _build_file_list();
  _build_settings();
  _build_log_and_progress();
  _build_run_button();
  _build_footer();
  _finalize_window_geometry();
}

TrelvoApp::~TrelvoApp() = default;

void TrelvoApp::use_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

void TrelvoApp::use_compressor(Compressor compress) { compressor_ = std::move(compress); }

void TrelvoApp::_place(QWidget* panel, QMargins outer, int stretch, Qt::Alignment alignment) {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(outer);
  box->setSpacing(0);
  box->addWidget(panel, 0, alignment);
  column_->addLayout(box, stretch);
}

void TrelvoApp::_build_header() {
  auto* header = new QFrame;
  header->setObjectName("header");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 12, 20, 12);
  row->setSpacing(0);

  row->addWidget(_make_label(QStringLiteral("🗜️"), QFont("Segoe UI Emoji", 22), accent_color,
                             card_color));
  row->addSpacing(12);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(_make_label(qt_text(APP_NAME), font_title, text_dark, card_color));
  lines->addWidget(_make_label(QStringLiteral("Compress & optimize Excel · Word · PowerPoint · "
                                              "PDF · Images — file by file or a whole folder"),
                               font_small, text_muted, card_color));
  row->addLayout(lines, 1);
  _place(header, {});

  auto* line = new QFrame;
  line->setObjectName("header_line");
  line->setFixedHeight(1);
  _place(line, {});
}

void TrelvoApp::_build_footer() {
  QLabel* footer = _make_label(
      QStringLiteral("Your originals are never changed: each compressed copy is saved beside its "
                     "source."),
      font_small, text_muted, bg_color);
  _place(footer, {0, 0, 0, 8}, 0, Qt::AlignHCenter);
}

void TrelvoApp::_finalize_window_geometry() {
  // Polishing applies the style sheet's sizes; activating the layouts makes the size hint final.
  root->ensurePolished();
  column_->activate();
  root->layout()->activate();
  const QSize requested = root->sizeHint();
  root->setMinimumSize(requested);

  const QSize screen = root->screen()->size();
  const WindowGeometry geometry =
      opening_geometry(requested.width(), requested.height(), screen.width(), screen.height());
  root->resize(geometry.width, geometry.height);
  root->move(geometry.x, geometry.y);
}

}  // namespace trelvo
