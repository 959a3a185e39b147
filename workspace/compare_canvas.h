// The compare view's picture area: an original and its copy, of one size, shown at the same place
// and zoom, either split by a line that the view's slider moves (the original left of it, the
// copy right) or side by side. At 100 % a drag moves both together.
//
// UI thread only; private to the compare view.
#ifndef TRELVO_WORKSPACE_COMPARE_CANVAS_H_
#define TRELVO_WORKSPACE_COMPARE_CANVAS_H_

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>

namespace trelvo {

class CompareCanvas : public QWidget {
 public:
  explicit CompareCanvas(QWidget* parent = nullptr);

  // Either may be null, for a side that could not be drawn.
  void show_images(QImage before, QImage after);
  void set_side_by_side(bool side_by_side);
  // Fit: each image as large as its pane shows it whole; else one pixel a screen pixel.
  void set_fit(bool fit);
  // Where the split line is, from 0 (left edge) to 1 (right edge).
  void set_split(double share);

  QSize sizeHint() const override { return {900, 600}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QSize image_size() const;
  // The scale of the image in a pane of `pane` size.
  double scale_in(const QSize& pane) const;
  // Draws `image` in `pane` at the shared zoom and centre.
  void draw_in(QPainter& painter, const QRect& pane, const QImage& image) const;

  QImage before_;
  QImage after_;
  bool side_by_side_ = false;
  bool fit_ = true;
  double split_ = 0.5;
  // At 100 %: the image point at the centre of each pane.
  QPointF centre_;
  QPoint dragged_from_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_COMPARE_CANVAS_H_
