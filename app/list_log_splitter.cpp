/*
 * Divides the two panes again after Qt's own layout whenever the height changes, starting from the
 * sizes taken before it.
 */
#include "app/list_log_splitter.h"

#include <QList>
#include <QResizeEvent>
#include <algorithm>

#include "workspace/style_names.h"

namespace trelvo {

ListLogSplitter::ListLogSplitter() : QSplitter(Qt::Vertical) {
  setObjectName(SPLITTER_NAME);
  setChildrenCollapsible(false);
  setHandleWidth(SPLITTER_HANDLE);
}

void ListLogSplitter::resizeEvent(QResizeEvent* event) {
  const QList<int> before = sizes();
  QSplitter::resizeEvent(event);
  if (before.size() != 2 || !event->oldSize().isValid()) return;
  const int change = event->size().height() - event->oldSize().height();
  if (change == 0 || before[0] + before[1] == 0) return;
  const int lower_least = widget(1)->minimumSizeHint().height();
  // With the lower pane at 200, growing by 90 gives it 230 and leaves the other 60 to the upper;
  // its minimum hint is the floor.
  const int lower = std::max(lower_least, before[1] + change / 3);
  const int total = std::max(0, height() - handleWidth());
  setSizes({total - lower, lower});
}

}  // namespace trelvo
