// A read-only drop-down list whose arrow has a colour of its own: the style sheet draws the
// field and its text, this class the arrow, which a style sheet can colour only with an image.
#ifndef TRELVO_WORKSPACE_THEMED_COMBO_BOX_H_
#define TRELVO_WORKSPACE_THEMED_COMBO_BOX_H_

#include <QColor>
#include <QComboBox>

namespace trelvo {

class ThemedComboBox : public QComboBox {
 public:
  explicit ThemedComboBox(QColor arrow_color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor arrow_color_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_THEMED_COMBO_BOX_H_
