// The program as its front ends start it, over a program folder with the
// site's templates, fake ports and a fake clock.
#pragma once

#include "program/capture_program.hpp"
#include "support/channel_fakes.hpp"
#include "support/channel_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace calvetor::capture::testing {

inline std::string channelSection(int device, const std::string& model, bool active,
                                  const std::string& output, bool uniqueNames = false) {
    return "[" + std::to_string(device) + "]\nDeviceActive=" + (active ? "Y" : "N") +
           "\nDeviceName=" + model + "\nCommPort=" + std::to_string(device) +
           "\nDataPath=" + output +
           "\nInDataPath=\nUniqueXMLFileName=" + (uniqueNames ? "Y" : "N") +
           "\nConnection=Local File\nWebDeviceID=\n";
}

inline std::string equipmentSection() {
    const std::string site = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
    return site.substr(site.find("\n[Equipment]") + 1);
}

// A clock the test sets while the delivery threads read it.
class SettableClock final : public Clock {
  public:
    explicit SettableClock(LocalDateTime time) : time_(time) {}
    LocalDateTime now() const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return time_;
    }
    void set(LocalDateTime time) {
        const std::lock_guard<std::mutex> lock(mutex_);
        time_ = time;
    }

  private:
    mutable std::mutex mutex_;
    LocalDateTime time_;
};

class CaptureProgramTest : public ::testing::Test {
  protected:
    CaptureProgramTest() {
        for (const auto& entry : std::filesystem::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            if (entry.path().extension() == ".xml")
                std::filesystem::copy(entry.path(), home_.path());
    }

    void writeIni(const std::string& channels) {
        writeFile(home_.file("CalvetorCapture.ini"), channels + equipmentSection());
    }
    std::unique_ptr<CaptureProgram> load() {
        return CaptureProgram::Load(ProgramPaths(home_.path()), frontEnd_, fatal_);
    }
    static std::string corpus(const std::string& name) {
        return readFile(CALVETOR_SOURCE_DIR "/tests/corpus/" + name);
    }

    // Runs the loop's posted work until `done` holds. The delivery threads
    // change what `done` looks at before they post to the loop, so each
    // post is the moment to look again; false when the deadline passes.
    template <class Condition> bool settle(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            loop_.runPending();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !loop_.waitForPosted(left)) return done();
        }
    }

    TempFolder home_, output_;
    FakeEventLoop loop_;
    ShownMessages prompt_;
    RecordingChannelView view_;
    FakePorts ports_;
    FakePortDirectory directory_;
    FrontEnd frontEnd_{loop_, prompt_, view_, view_, ports_.factory(), &directory_};
    std::string fatal_;
};

} // namespace calvetor::capture::testing
