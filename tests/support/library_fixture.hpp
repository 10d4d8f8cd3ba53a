// Puts the library's surroundings into a known state for every test: a fixed
// clock, "." as decimal separator, ":" as time separator, and an error log in
// a fresh temporary folder that the test can read.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace calvetor::testing {

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Everything the library wrote to its error log during this test.
    std::string errorLog() const;
    void useDecimalSeparator(const std::string& separator);

    std::string logFolder_;
};

} // namespace calvetor::testing
