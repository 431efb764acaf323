// Test fixtures from outside the project (the shared folder of real maps): a test without
// them skips, except under CI (CI=true), where a missing fixture fails so a broken checkout
// cannot pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Whether fixtures must be present: the CI environment sets CI=true.
inline bool fixtures_required() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// Ends the calling test because a fixture is missing: skipped, or failed under CI. Takes a
// message like GTEST_SKIP: `if (!file) FIXTURE_MISSING() << "no real maps";`.
#define FIXTURE_MISSING()                                                                                  \
  return ::testing::internal::AssertHelper(                                                                \
             fixtures_required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip, \
             __FILE__, __LINE__, fixtures_required() ? "fixture missing (CI=true)" : "fixture missing") =  \
             ::testing::Message()
