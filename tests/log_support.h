#pragma once
// Tests that read what the program logs: the log goes to a scratch folder of
// the test's own from set-up to tear-down.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "test_support.h"

namespace tallowmere::test {

class ScratchLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::stop_logging();
    ASSERT_TRUE(log::start_logging(logs_.path(), std::nullopt));
  }
  void TearDown() override { log::stop_logging(); }

  // Every line logged so far, from its level on.
  std::vector<std::string> logged_lines() { return log_lines(logs_.path()); }

 private:
  ScratchDir logs_;
};

}  // namespace tallowmere::test
