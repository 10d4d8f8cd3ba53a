// The program folder most capture tests start from.
#pragma once

#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "settings/ini_file.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture::testing {

// A fresh temporary folder as the program folder, its INI file (not yet
// written), and a reporter that logs there in the "C" time locale on a clock
// standing at `now` and shows its messages on a `Prompt` and a `View`.
template <class Prompt, class View = ::testing::NiceMock<MockView>>
class ProgramFolderWith : public ::testing::Test {
  protected:
    explicit ProgramFolderWith(const LocalDateTime& now)
        : paths_(home_.path()), ini_(paths_.ini()), clock_(now),
          reporter_(paths_, prompt_, view_, clock_, "C") {}

  public:
    // Public, so that the tables of cases beside a fixture reach them too.
    TempFolder home_;
    ProgramPaths paths_;
    IniFile ini_;
    FixedClock clock_;
    Prompt prompt_;
    View view_;
    Reporter reporter_;
};

// The program folder whose message boxes and window are mocks that take any
// call a test does not expect otherwise.
using ProgramFolderFixture = ProgramFolderWith<::testing::NiceMock<MockPrompt>>;

} // namespace calvetor::capture::testing
