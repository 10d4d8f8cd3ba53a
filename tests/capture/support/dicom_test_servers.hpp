// Real DICOM servers on 127.0.0.1 for the DICOM tests, each started by the
// test in a temporary folder and stopped with it: Orthanc as the archive
// (DICOM and its REST API), DCMTK's wlmscpfs as the worklist provider
// (worklist files made with dump2dcm), and dicom3tools' dciodvfy as the
// judge of every object.
#pragma once

#include "test_support.hpp"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calvetor::capture::testing {

// The program's path when it is installed; none otherwise (the test skips).
std::optional<std::string> installedProgram(const std::string& name);

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// dciodvfy's report on a file: its "Error" lines (none: valid).
std::vector<std::string> validatorErrors(const std::string& dciodvfy, const std::string& path);

// A child process, ended (SIGTERM, then reaped) with the object.
class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }
    void start(const std::vector<std::string>& command, const std::string& logFile);
    void stop();

  private:
    pid_t pid_ = -1;
};

// Waits until something accepts connections on the port; false when the
// limit (30 s) passes first.
bool waitForListener(int port);

class OrthancArchive {
  public:
    static constexpr const char* kAeTitle = "ARCHIVE";
    // `acceptedCaller`: the only calling AE title Orthanc takes objects
    // from; `refusing`: every C-STORE is answered with a failure status.
    OrthancArchive(const std::string& program, const std::string& acceptedCaller,
                   bool refusing = false);
    int dicomPort() const { return dicomPort_; }
    void stop() { process_.stop(); }
    void start();

    // The instances stored, as REST ids.
    std::vector<std::string> instances() const;
    // The file of a stored instance, as Orthanc keeps it.
    std::string instanceFile(const std::string& id) const;
    // /instances/{id}/simplified-tags
    std::string simplifiedTags(const std::string& id) const;

  private:
    std::string get(const std::string& path) const;

    std::string program_;
    TempFolder folder_;
    int dicomPort_ = 0;
    int httpPort_ = 0;
    ServerProcess process_;
};

struct WorklistEntry {
    std::string patientName, patientId, birthDate, sex, studyInstanceUid, accessionNumber,
        stationAeTitle, date;
};

class WorklistProvider {
  public:
    static constexpr const char* kAeTitle = "WORKLIST";
    // Entries as worklist files; skips (returns a provider whose port is 0)
    // when dump2dcm fails.
    WorklistProvider(const std::string& wlmscpfs, const std::string& dump2dcm,
                     const std::vector<WorklistEntry>& entries);
    int port() const { return port_; }

  private:
    TempFolder folder_;
    int port_ = 0;
    ServerProcess process_;
};

} // namespace calvetor::capture::testing
