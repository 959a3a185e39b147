// A label whose one line is cut with "…" where it is wider than the label, rather than mid-word at
// its edge; its text stays whole.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_ELIDED_TEXT_H_
#define TRELVO_WORKSPACE_ELIDED_TEXT_H_

class QLabel;

namespace trelvo {

// From now on `label` draws its text cut with "…" to its width. The event filter this installs
// belongs to `label`.
void elide_when_narrow(QLabel* label);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_ELIDED_TEXT_H_
