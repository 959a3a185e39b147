// The splitter between the file list (above) and the settings and log (below): the user moves
// the line between them, and a window made taller or lower shares the change two to one, the
// list's the larger part.
//
// UI thread only.
#ifndef TRELVO_APP_LIST_LOG_SPLITTER_H_
#define TRELVO_APP_LIST_LOG_SPLITTER_H_

#include <QSplitter>

namespace trelvo {

class ListLogSplitter final : public QSplitter {
 public:
  ListLogSplitter();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace trelvo

#endif  // TRELVO_APP_LIST_LOG_SPLITTER_H_
