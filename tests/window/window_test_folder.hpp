// A program folder for a window test: the site's templates, an "out"
// folder and the settings the test writes; removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace calvetor::capture {

class WindowTestFolder {
  public:
    WindowTestFolder() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/calvetor-window-XXXXXX";
        path_ = std::string(mkdtemp(pattern)) + "/";
        for (const auto& entry : fs::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            if (entry.path().extension() == ".xml")
                fs::copy_file(entry.path(), path_ + entry.path().filename().string());
        fs::create_directory(path_ + "out");
    }
    ~WindowTestFolder() { std::filesystem::remove_all(path_); }
    WindowTestFolder(const WindowTestFolder&) = delete;
    WindowTestFolder& operator=(const WindowTestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    void writeIni(const std::string& text) const {
        std::ofstream(file("CalvetorCapture.ini"), std::ios::binary) << text;
    }

  private:
    std::string path_;
};

} // namespace calvetor::capture
