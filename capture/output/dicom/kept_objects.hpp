// Objects that could not be stored yet, kept in the program folder's
// Unsent/: the folder "NAME.dicom/" with the message's object files and the
// note "NAME.dicom.note" beside it, whose first line says why ("no patient",
// or the failure of the last attempt) and whose second names the channel
// ("channel N"). Objects the archive refused are set
// aside in Unsent/Refused/ with "NAME.dicom.answer" (the status) beside.
#pragma once

#include "measurement_objects.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace calvetor::capture::dicom {

inline constexpr const char* kNoPatientNote = "no patient";

struct KeptSet {
    std::string folder; // ".../Unsent/NAME.dicom/"
    std::vector<std::string> files;
    std::string note;
    int deviceNumber = 0; // 0: not known (kept before channels were noted)
    std::filesystem::file_time_type keptAt{};

    bool noPatient() const { return note.rfind(kNoPatientNote, 0) == 0; }
};

class KeptObjects {
  public:
    // `unsentFolder` ends in "/"; it is made when a set is first kept.
    explicit KeptObjects(std::string unsentFolder) : unsent_(std::move(unsentFolder)) {}

    // Writes the objects into a new "NAME.dicom/" (".2", ".3", ... when the
    // name is taken) with its note. Throws std::runtime_error when they
    // cannot be written; nothing is left then.
    KeptSet keep(const std::string& name, const std::vector<MeasurementObject>& objects,
                 const std::string& note, int deviceNumber) const;
    void setNote(KeptSet& set, const std::string& note) const;
    void remove(const KeptSet& set) const;
    // Moves the set to Refused/ with `answer` beside it.
    void setAsideRefused(const KeptSet& set, const std::string& answer) const;

    // The kept sets, oldest first.
    std::vector<KeptSet> all() const;
    // The set in `folder`, as kept.
    static KeptSet at(const std::string& folder);

  private:
    std::string unsent_;
};

} // namespace calvetor::capture::dicom
