/*
 * Paints two images either in two panes or on top of each other with a dividing line, and pans
 * them by mouse. The setters store state and schedule a repaint; paintEvent() then works out the
 * panes and has draw_in() place each image. Both sides share the scale from scale_in() and, at 100
 * %, centre_, which keeps matching points together.
 */
#include "workspace/compare_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace trelvo {
namespace {

constexpr int GAP = 6;  // between the panes side by side

void label(QPainter& painter, const QRect& pane, const QString& text, bool right) {
  const QFontMetrics metrics(painter.font());
  const QRect box(0, 0, metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
  const QRect placed = right ? box.translated(pane.right() - box.width() - 8, pane.top() + 8)
                             : box.translated(pane.left() + 8, pane.top() + 8);
  painter.fillRect(placed, QColor(0, 0, 0, 150));
  painter.setPen(Qt::white);
  painter.drawText(placed, Qt::AlignCenter, text);
}

}  // namespace

CompareCanvas::CompareCanvas(QWidget* parent) : QWidget(parent) {
  setMinimumSize(320, 240);
  // Qt does not clear the widget before painting, so paintEvent() must cover all of it, as its
  // first fillRect() does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompareCanvas::show_images(QImage before, QImage after) {
  before_ = std::move(before);
  after_ = std::move(after);
  const QSize size = image_size();
  centre_ = QPointF(size.width() / 2.0, size.height() / 2.0);
  update();
}

void CompareCanvas::set_side_by_side(bool side_by_side) {
  side_by_side_ = side_by_side;
  update();
}

void CompareCanvas::set_fit(bool fit) {
  fit_ = fit;
  update();
}

void CompareCanvas::set_split(double share) {
  split_ = std::clamp(share, 0.0, 1.0);
  update();
}

QSize CompareCanvas::image_size() const {
  return before_.isNull() ? after_.size() : before_.size();
}

double CompareCanvas::scale_in(const QSize& pane) const {
  const QSize size = image_size();
  // An empty size would be divided by. Otherwise the tighter side decides: 1200 x 600 in a 900 x
  // 600 pane gives min(0.75, 1.0) = 0.75, drawn as 900 x 450.
  if (!fit_ || size.isEmpty()) return 1.0;
  return std::min(static_cast<double>(pane.width()) / size.width(),
                  static_cast<double>(pane.height()) / size.height());
}

void CompareCanvas::draw_in(QPainter& painter, const QRect& pane, const QImage& image) const {
  if (image.isNull()) return;
  const double scale = scale_in(pane.size());
  const QPointF centre = fit_ ? QPointF(image.width() / 2.0, image.height() / 2.0) : centre_;
  const QPointF top_left(pane.center().x() + 0.5 - centre.x() * scale,
                         pane.center().y() + 0.5 - centre.y() * scale);
  painter.save();
  // Narrows the caller's clip instead of replacing it; otherwise the split view's second image
  // would cover the first.
  painter.setClipRect(pane, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, fit_);
  painter.drawImage(QRectF(top_left, QSizeF(image.width() * scale, image.height() * scale)), image);
  painter.restore();
}

void CompareCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
  if (side_by_side_) {
    const int half = (width() - GAP) / 2;
    const QRect left(0, 0, half, height());
    // Placed from the right edge, so an odd pixel widens the gap: at width 901 both panes are 447
    // wide and the gap is 7.
    const QRect right(width() - half, 0, half, height());
    draw_in(painter, left, before_);
    draw_in(painter, right, after_);
    label(painter, left, QStringLiteral("Original"), false);
    label(painter, right, QStringLiteral("Copy"), true);
    return;
  }
  const int line = static_cast<int>(split_ * width());
  painter.save();
  // Both images are laid out against the whole widget and only clipped at the line, so moving the
  // split never shifts them.
  painter.setClipRect(QRect(line, 0, width() - line, height()));
  draw_in(painter, rect(), after_);
  painter.restore();
  painter.save();
  painter.setClipRect(QRect(0, 0, line, height()));
  draw_in(painter, rect(), before_);
  painter.restore();
  painter.fillRect(QRect(line - 1, 0, 2, height()), Qt::white);
  label(painter, rect(), QStringLiteral("Original"), false);
  label(painter, rect(), QStringLiteral("Copy"), true);
}

void CompareCanvas::mousePressEvent(QMouseEvent* event) {
  dragged_from_ = event->position().toPoint();
}

void CompareCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (fit_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint now = event->position().toPoint();
  const QSize size = image_size();
  // At scale 1 a screen pixel is an image pixel. Subtracting makes the image follow the mouse:
  // dragging 10 to the right moves the centre 10 to the left.
  centre_ -= QPointF(now - dragged_from_);
  centre_.setX(std::clamp(centre_.x(), 0.0, static_cast<double>(size.width())));
  centre_.setY(std::clamp(centre_.y(), 0.0, static_cast<double>(size.height())));
  dragged_from_ = now;
  update();
}

}  // namespace trelvo
