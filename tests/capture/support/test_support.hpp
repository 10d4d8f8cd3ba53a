// Shared pieces of the capture tests: a temporary program folder and mocks
// of the user interface; the clock header brings the fixed clock.
#pragma once

#include "app/clock.hpp"
#include "app/user_prompt.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace calvetor::capture::testing {

// A fresh folder (ending in "/") that is removed with everything in it;
// in the system's temporary folder unless another is named.
class TempFolder {
  public:
    TempFolder();
    explicit TempFolder(const std::string& under);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

// A folder in memory where the system offers one, else the temporary
// folder: for tests that write many files and check what other processes
// see of them, where a flush to disk only costs time.
std::string memoryFolder();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// The names of a folder's entries, sorted; none when it is missing.
std::vector<std::string> fileNamesIn(const std::string& folder);

class MockPrompt : public UserPrompt {
  public:
    MOCK_METHOD(MessageAnswer, showMessage,
                (const std::string& text, const std::string& title, MessageIcon icon,
                 MessageButtons buttons),
                (override));
};

class MockView : public AppView {
  public:
    MOCK_METHOD(void, ShowAppWindow, (), (override));
};

} // namespace calvetor::capture::testing
