/*
 * Runs the registered tests after switching on HEIF support.
 */
#include <gtest/gtest.h>

#include "trelvo/engine/runtime.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  trelvo::enable_heif_support();
  return RUN_ALL_TESTS();
}
