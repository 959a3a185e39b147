// Main of the window tests: one QApplication per test process, created only when tests run
// (listing them needs no display), with remembered settings of the process's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "tests/app/user_settings.h"
#include "trelvo/engine/runtime.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();
  return RUN_ALL_TESTS();
}
