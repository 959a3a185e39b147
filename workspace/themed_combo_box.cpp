/*
 * Lets the base class paint the whole box, then draws a small filled triangle over the place where
 * the style puts the arrow.
 */
#include "workspace/themed_combo_box.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace trelvo {

ThemedComboBox::ThemedComboBox(QColor arrow_color, QWidget* parent)
    : QComboBox(parent), arrow_color_(arrow_color) {
  setEditable(false);
}

void ThemedComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QStyleOptionComboBox option;
  // Fills in the widget's current size, state and direction, which the style needs to locate the
  // arrow.
  initStyleOption(&option);
  const QRectF box =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  const QPointF centre = box.center();
  constexpr double HALF_WIDTH = 4.0;
  constexpr double HALF_HEIGHT = 2.5;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(arrow_color_);
  // Points down, since y grows downwards: centre (100, 12) gives corners (96, 9.5), (104, 9.5) and
  // (100, 14.5).
  painter.drawPolygon(QPolygonF{{centre.x() - HALF_WIDTH, centre.y() - HALF_HEIGHT},
                                {centre.x() + HALF_WIDTH, centre.y() - HALF_HEIGHT},
                                {centre.x(), centre.y() + HALF_HEIGHT}});
}

}  // namespace trelvo
