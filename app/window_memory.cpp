#include "app/window_memory.h"

#include <QByteArray>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

namespace trelvo {
namespace {

constexpr char GEOMETRY_KEY[] = "window/geometry";
constexpr char SPLITTER_KEY[] = "window/list_and_log";

}  // namespace

void remember_window(QSettings& store, const QMainWindow& window, const QSplitter& splitter) {
  store.setValue(QLatin1String(GEOMETRY_KEY), window.saveGeometry());
  store.setValue(QLatin1String(SPLITTER_KEY), splitter.saveState());
}

void restore_window(const QSettings& store, QMainWindow& window, QSplitter& splitter) {
  // restoreGeometry keeps the window on a screen that is there now, and within its minimum size.
  const QByteArray geometry = store.value(QLatin1String(GEOMETRY_KEY)).toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  const QByteArray split = store.value(QLatin1String(SPLITTER_KEY)).toByteArray();
  if (!split.isEmpty()) splitter.restoreState(split);
}

}  // namespace trelvo
