/*
 * Takes over a label's painting through an event filter that shortens the text afresh at each
 * paint, so a resize or a new text needs no further call.
 */
#include "workspace/elided_text.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPainter>
#include <QStyle>

namespace trelvo {
namespace {

class ElidedPainter final : public QObject {
 public:
  explicit ElidedPainter(QLabel* label) : QObject(label) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    // The cast holds because the filter is installed on labels only.
    auto* label = static_cast<QLabel*>(watched);
    QPainter painter(label);
    const QRect room = label->contentsRect();
    const QString shown =
        label->fontMetrics().elidedText(label->text(), Qt::ElideRight, room.width());
    label->style()->drawItemText(&painter, room, static_cast<int>(label->alignment()),
                                 label->palette(), label->isEnabled(), shown,
                                 label->foregroundRole());
    // Reports the paint as handled; otherwise the label would draw its full text over the
    // shortened one.
    return true;
  }
};

}  // namespace

void elide_when_narrow(QLabel* label) { label->installEventFilter(new ElidedPainter(label)); }

}  // namespace trelvo
