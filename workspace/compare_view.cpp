/*
 * Shows a dialog that steps through an original and its copy, one drawn pair at a time. The
 * constructor and go_to ask CompareDrawings for a page; the pair comes back on the drawings'
 * thread and is queued to the UI thread, where show_pair fills the widgets. index_ holds the page
 * wanted and count_ the number reported by the last pair shown, and only the UI thread touches
 * them. Both arrow buttons stay off between an ask and its answer, so the user steps one page at a
 * time.
 */
#include "workspace/compare_view.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

#include "platform/file_io.h"
#include "platform/size_text.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"
#include "workspace/compare_canvas.h"
#include "workspace/compare_drawings.h"

namespace trelvo {
namespace {

QString text_of(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Looks for both separators whatever the platform, so "C:\docs/a.pdf" gives "a.pdf"; a path
// without a separator comes back whole.
QString file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return text_of(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The sizes line: both sizes and the share saved, or what kept a size from being read.
QString sizes_text(const std::string& original, const std::string& copy) {
  // One try covers both reads, so a size that cannot be read replaces the whole line with the
  // error's text instead of leaving it half filled.
  try {
    const std::uint64_t before = file_size_of(original);
    const std::uint64_t after = file_size_of(copy);
    const double saved = percent_reduced(before, after);
    // A copy that grew has a negative share; its sign is turned so that -5 is worded as 5
    // "larger". No change at all counts as saved.
    const std::string share =
        saved >= 0 ? percent_text(saved) + "% saved" : percent_text(-saved) + "% larger";
    return text_of("Original " + format_size(before) + "  ·  copy " + format_size(after) + "  ·  " +
                   share);
  } catch (const std::exception& e) {
    return text_of(e.what());
  }
}

// The score in figures and in words.
QString score_text(double score) {
  // Each limit belongs to the better wording and is tested on the unrounded score: 0.9796 prints
  // as 0.980 but still reads "small differences".
  const char* words = score >= 0.98   ? "looks the same"
                      : score >= 0.95 ? "small differences, seen up close"
                      : score >= 0.90 ? "visible differences"
                                      : "clearly different";
  return QStringLiteral("Similarity %1 (SSIM, 1.000 is identical): %2")
      .arg(score, 0, 'f', 3)
      .arg(QString::fromLatin1(words));
}

// A side that was not drawn gives a null image. QImage only borrows the buffer it is built on, so
// copy() is needed for the image to outlive the pair. The row length is passed because QImage
// otherwise expects rows padded to four bytes: 5 pixels take 15 bytes here, not 16.
QImage image_of(const std::optional<PreviewPixels>& pixels) {
  if (!pixels) return {};
  return QImage(pixels->rgb.data(), pixels->width, pixels->height, pixels->width * 3,
                QImage::Format_RGB888)
      .copy();
}

class CompareView : public QDialog {
 public:
  CompareView(QWidget* parent, const std::string& original, const std::string& copy,
              const std::string& worker_program);

 private:
  void build(const std::string& original, const std::string& copy);
  void show_pair(const DrawnPair& pair);
  void go_to(std::size_t index);
  QString item_text(const DrawnPair& pair) const;

  // Looked up once from the original's path; it may be null, so item_text tests it before use.
  const FileKind* kind_;
  // Counted from zero. It changes as soon as a page is asked for, before the drawing arrives, and
  // show_pair matches answers against it.
  std::size_t index_ = 0;
  // Zero until the first pair arrives, which keeps the next button's handler from going anywhere.
  std::size_t count_ = 0;
  CompareCanvas* canvas_ = nullptr;
  QLabel* item_ = nullptr;
  QLabel* score_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QSlider* split_ = nullptr;
  // Last, so that its thread has ended before the widgets go.
  std::unique_ptr<CompareDrawings> drawings_;
};

CompareView::CompareView(QWidget* parent, const std::string& original, const std::string& copy,
                         const std::string& worker_program)
    : QDialog(parent), kind_(kind_of_path(original)) {
  setObjectName(COMPARE_VIEW_NAME);
  // Closing deletes the dialog, and with it drawings_, whose destructor stops the drawing and
  // waits for the thread.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Before and after — ") + file_name_of(original));
  // Comes before the drawings are made, since show_pair writes to the widgets created here.
  build(original, copy);
  drawings_ =
      std::make_unique<CompareDrawings>(original, copy, worker_program, [this](DrawnPair pair) {
        // This runs on the drawings' thread, where widgets must not be touched, so the pair
        // travels to the UI thread in a queued call. The shared pointer lets the queued functor be
        // copied without copying the pixels. With `this` as the context, Qt drops calls still
        // queued when the dialog is destroyed.
        auto shared = std::make_shared<DrawnPair>(std::move(pair));
        QMetaObject::invokeMethod(
            this, [this, shared] { show_pair(*shared); }, Qt::QueuedConnection);
      });
  // No go_to is needed for the first page: index_ is already 0, and build has set the waiting text
  // and turned the buttons off.
  drawings_->ask(0);
}

// The widgets are made without a parent; the layout set on the dialog hands them over to it, so
// the raw member pointers stay valid as long as the dialog does.
void CompareView::build(const std::string& original, const std::string& copy) {
  auto* column = new QVBoxLayout(this);
  auto* sizes = new QLabel(sizes_text(original, copy));
  sizes->setObjectName(COMPARE_SIZES_NAME);
  column->addWidget(sizes);

  auto* controls = new QHBoxLayout;
  previous_ = new QPushButton(QStringLiteral("◀"));
  next_ = new QPushButton(QStringLiteral("▶"));
  next_->setObjectName(COMPARE_NEXT_NAME);
  previous_->setToolTip(QStringLiteral("Previous page or picture (Page Up)"));
  next_->setToolTip(QStringLiteral("Next page or picture (Page Down)"));
  item_ = new QLabel;
  item_->setObjectName(COMPARE_ITEM_NAME);
  controls->addWidget(previous_);
  controls->addWidget(item_);
  controls->addWidget(next_);
  controls->addStretch(1);
  auto* split = new QPushButton(QStringLiteral("Split"));
  auto* side_by_side = new QPushButton(QStringLiteral("Side by side"));
  side_by_side->setObjectName(COMPARE_SIDE_BY_SIDE_NAME);
  auto* fit = new QPushButton(QStringLiteral("Fit"));
  auto* actual = new QPushButton(QStringLiteral("100 %"));
  actual->setObjectName(COMPARE_ACTUAL_SIZE_NAME);
  actual->setToolTip(
      QStringLiteral("One pixel of the drawing a pixel of the screen; drag to move"));
  // Two choices each, one of them on.
  const auto add_choice = [&](QPushButton* first, QPushButton* second) {
    // A button group is exclusive by default: checking one button unchecks the other. That is why
    // only the second button of each choice has its toggled signal connected below.
    auto* group = new QButtonGroup(this);
    for (QPushButton* button : {first, second}) {
      button->setCheckable(true);
      group->addButton(button);
      controls->addWidget(button);
    }
    first->setChecked(true);
    controls->addSpacing(12);
  };
  add_choice(split, side_by_side);
  add_choice(fit, actual);
  column->addLayout(controls);

  canvas_ = new CompareCanvas;
  canvas_->setObjectName(COMPARE_CANVAS_NAME);
  column->addWidget(canvas_, 1);
  split_ = new QSlider(Qt::Horizontal);
  split_->setObjectName(COMPARE_SPLIT_NAME);
  // In thousandths of the width, as a slider holds whole numbers: 500 reaches the canvas as 0.5.
  // The starting value is set before the signal is connected, so the canvas hears of the slider
  // only once it moves.
  split_->setRange(0, 1000);
  split_->setValue(500);
  split_->setToolTip(QStringLiteral("Where the original (left) gives way to the copy (right)"));
  column->addWidget(split_);

  score_ = new QLabel(QString::fromUtf8(DRAWING_TEXT));
  score_->setObjectName(COMPARE_SCORE_NAME);
  column->addWidget(score_);
  problem_ = new QLabel;
  problem_->setObjectName(COMPARE_PROBLEM_NAME);
  problem_->setWordWrap(true);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem_->hide();
  column->addWidget(problem_);

  QObject::connect(split_, &QSlider::valueChanged, canvas_,
                   [this](int value) { canvas_->set_split(value / 1000.0); });
  // Fires in both directions, as choosing Split unchecks this button. The slider has no use side
  // by side and is hidden there.
  QObject::connect(side_by_side, &QPushButton::toggled, canvas_, [this](bool on) {
    canvas_->set_side_by_side(on);
    split_->setVisible(!on);
  });
  QObject::connect(actual, &QPushButton::toggled, canvas_,
                   [this](bool on) { canvas_->set_fit(!on); });
  QObject::connect(previous_, &QPushButton::clicked, this, [this] {
    // The index is unsigned, so 0 - 1 would wrap to a huge page number.
    if (index_ > 0) go_to(index_ - 1);
  });
  QObject::connect(next_, &QPushButton::clicked, this, [this] {
    // Written as a sum because count_ - 1 would wrap while count_ is 0.
    if (index_ + 1 < count_) go_to(index_ + 1);
  });
  // The keys go through click(), which does nothing on a disabled button, so they are held back
  // during a drawing just as the mouse is.
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated,
                   previous_, &QPushButton::click);
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated,
                   next_, &QPushButton::click);
  previous_->setEnabled(false);
  next_->setEnabled(false);
  resize(1000, 760);
}

// The index is stored before the ask so that a late answer for another page no longer matches in
// show_pair. The canvas and the page label keep the previous pair until the new one arrives.
void CompareView::go_to(std::size_t index) {
  index_ = index;
  score_->setText(QString::fromUtf8(DRAWING_TEXT));
  previous_->setEnabled(false);
  next_->setEnabled(false);
  drawings_->ask(index);
}

// What the drawing's pixels are of a picture larger than a drawing may be.
QString shrunk_text(const DrawnPair& pair) {
  if (pair.shrunk_from <= 0 || !pair.before) return {};
  // The longer side is set against shrunk_from: a drawing of 3000 by 4000 with shrunk_from 16000
  // reads "drawn at 25 % of its 16000 pixels a side".
  const int side = std::max(pair.before->width, pair.before->height);
  return QStringLiteral("  ·  drawn at %1 % of its %2 pixels a side")
      .arg(100.0 * side / pair.shrunk_from, 0, 'f', 0)
      .arg(pair.shrunk_from);
}

// Pages are counted from one for the reader, so index 2 of 7 reads "3 of 7". A picture file
// holding several falls through to the "Page" wording, as does a path whose kind is unknown.
QString CompareView::item_text(const DrawnPair& pair) const {
  const QString place = QStringLiteral("%1 of %2").arg(pair.index + 1).arg(pair.count);
  if (kind_ != nullptr && kind_->route == Route::kOffice) {
    return QStringLiteral("Picture ") + place + QStringLiteral("  (") + text_of(pair.part) +
           QStringLiteral(")");
  }
  if (kind_ != nullptr && kind_->route == Route::kPicture && pair.count <= 1) {
    return QStringLiteral("Picture");
  }
  return QStringLiteral("Page ") + place;
}

void CompareView::show_pair(const DrawnPair& pair) {
  if (pair.index != index_) return;  // an ask replaced it
  count_ = pair.count;
  // With nothing counted the label is emptied, as it would otherwise read "1 of 0".
  item_->setText(pair.count > 0 ? item_text(pair) + shrunk_text(pair) : QString());
  canvas_->show_images(image_of(pair.before), image_of(pair.after));
  score_->setText(pair.score
                      ? score_text(*pair.score)
                      : QStringLiteral("No score: both sides must be drawn to compare them"));
  // The reasons are independent and can appear together, one to a line; a pair may have one side
  // drawn and the other explained here.
  QStringList problems;
  if (!pair.before_error.empty()) {
    problems << QStringLiteral("The original cannot be shown: ") + text_of(pair.before_error);
  }
  if (!pair.after_error.empty()) {
    problems << QStringLiteral("The copy cannot be shown: ") + text_of(pair.after_error);
  }
  if (!pair.unconfined.empty()) {
    problems << QStringLiteral("Drawn by a worker without its confinement: ") +
                    text_of(pair.unconfined);
  }
  problem_->setText(problems.join(QLatin1Char('\n')));
  problem_->setVisible(!problems.isEmpty());
  // Turns back on what go_to turned off, as far as there is a page to go to: at index 0 of 3 only
  // the next button, with a count of 0 or 1 neither.
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ + 1 < count_);
}

}  // namespace

QWidget* open_compare_view(QWidget* parent, const std::string& original, const std::string& copy,
                           const std::string& worker_program) {
  // Shown without exec, so the call returns while the view is open. The view deletes itself on
  // closing, so the returned pointer must not be used after that.
  auto* view = new CompareView(parent, original, copy, worker_program);
  view->show();
  return view;
}

}  // namespace trelvo
