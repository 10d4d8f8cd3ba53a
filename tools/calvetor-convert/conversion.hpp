// The two conversions of calvetor-convert, both run by the capture program's
// own output stage in a program folder of the site's: a message into the
// document a channel of a model would deliver, and a message delivered as a
// configured channel delivers it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace calvetor::convert {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A program folder, settings file, message file or clock that cannot be used.
class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Setting {
    std::string home;               // the program folder
    std::optional<std::string> now; // "YYYY-MM-DDTHH:MM:SS": the clock of header and names
    std::string message;            // the device message, byte for byte
};

// Prints the document of `model` (a model id such as NV-810(USB)) to
// standard output; delivers nothing.
int printDocument(const Setting& setting, const std::string& model);

// Writes the DICOM objects a channel of `model` would send into `folder`,
// with the [DICOM] settings of the folder's INI file; prints their paths.
int writeDicomObjects(const Setting& setting, const std::string& model, const std::string& folder);

// Gives the DICOM objects kept without a patient in `folder` (a NAME.dicom
// folder of Unsent/) the patient `patientId` of the worklist (with the
// [DICOM] settings of program folder `home`), and stores them.
int sendKeptObjects(const std::string& home, const std::string& patientId,
                    const std::string& folder);

// Builds and delivers the document as channel `channel` of the folder's INI
// file; prints where it went.
int deliverAsChannel(const Setting& setting, std::int16_t channel);

} // namespace calvetor::convert
