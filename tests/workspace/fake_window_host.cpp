/*
 * Supplies a panel under test with bare Qt widgets: colours and outer margins are ignored, and
 * placed panels are stacked in one vertical column inside the window's central widget.
 */
#include "tests/workspace/fake_window_host.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace trelvo::testing {

// The dialogs keep a reference to window_, which is declared before them and so is already
// constructed here and outlives them.
FakeWindowHost::FakeWindowHost() : dialogs_(window_) {
  auto* central = new QWidget;
  column_ = new QVBoxLayout(central);
  window_.setCentralWidget(central);
  window_.resize(900, 700);
}

QPushButton* FakeWindowHost::make_button(QWidget* parent, const QString& text,
                                         std::function<void()> command) {
  auto* button = new QPushButton(text, parent);
  // The button is also the context object, so the connection and the stored command go away with
  // it.
  QObject::connect(button, &QPushButton::clicked, button,
                   [command = std::move(command)] { command(); });
  return button;
}

QLabel* FakeWindowHost::make_label(const QString& text, const QFont& font, const QString&,
                                   const QString&) {
  auto* label = new QLabel(text);
  label->setFont(font);
  return label;
}

Card FakeWindowHost::make_card() {
  auto* panel = new QWidget;
  auto* content = new QVBoxLayout(panel);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  return {panel, content};
}

void FakeWindowHost::place(QWidget* panel, QMargins, int stretch) {
  column_->addWidget(panel, stretch);
}

std::string FakeWindowHost::log_text() const {
  std::string text;
  for (const std::string& message : log_messages) text += message + "\n";
  return text;
}

}  // namespace trelvo::testing
