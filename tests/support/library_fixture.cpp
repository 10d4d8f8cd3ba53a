/*
 * Gives every library test a fresh temporary log folder and a fixed clock and separators in the
 * shared environment singleton, then clears those settings and deletes the folder afterwards.
 */
#include "library_fixture.hpp"

#include "core/environment.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace calvetor::testing {

void LibraryTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "calvetor-log-XXXXXX").string();
    // mkdtemp rewrites the X's in place, so pattern becomes the created folder's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets file names be appended directly, as errorLog does.
    logFolder_ = pattern + "/";
    auto& environment = Environment::instance();
    environment.setLogFolder(logFolder_);
    environment.setClock([] { return LocalDateTime{2026, 7, 4, 14, 5, 9}; });
    environment.setDecimalSeparator(".");
    environment.setTimeSeparator(":");
}

void LibraryTest::TearDown() {
    auto& environment = Environment::instance();
    // Clearing every setting keeps one test's environment from leaking into the next.
    environment.setLogFolder(std::nullopt);
    environment.setClock(nullptr);
    environment.setDecimalSeparator(std::nullopt);
    environment.setTimeSeparator(std::nullopt);
    std::filesystem::remove_all(logFolder_);
}

std::string LibraryTest::errorLog() const {
    // If the library never wrote this file, the result is an empty string.
    std::ifstream in(logFolder_ + "CalvetorDLL.err", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void LibraryTest::useDecimalSeparator(const std::string& separator) {
    Environment::instance().setDecimalSeparator(separator);
}

} // namespace calvetor::testing
