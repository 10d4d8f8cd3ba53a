// What becomes of the documents, told to whoever shows it (the status file,
// the window). Everything is called on the loop's thread.
#pragma once

#include "app/clock.hpp"

#include <string>
#include <vector>

namespace calvetor::capture {

// A document kept in Unsent/ for a channel.
struct WaitingDocument {
    int deviceNumber = 0; // 1 to 4; 0 when not known
    LocalDateTime keptAt;
};

// A set of DICOM objects kept in Unsent/ for a channel.
struct KeptObjectSet {
    int deviceNumber = 0;   // 1 to 4; 0 when not known
    bool noPatient = false; // waits for a patient, not for the archive
};

class DeliveryStatus {
  public:
    virtual ~DeliveryStatus() = default;
    // A document reached `destination` (a folder or a service's URL) as
    // `name`; `fromOutbox`: it had been waiting in Unsent/.
    virtual void delivered(int deviceNumber, const LocalDateTime& when, const std::string& name,
                           const std::string& destination, bool fromOutbox) = 0;
    // A document did not reach its destination; `keptAs`: where it was
    // kept just now ("" when it could not be kept, or was kept before).
    virtual void notDelivered(int deviceNumber, const LocalDateTime& when,
                              const std::string& failure, const std::string& keptAs) = 0;
    // The documents waiting in Unsent/, as a look at it found them.
    virtual void waiting(const std::vector<WaitingDocument>& documents) = 0;
    // The DICOM object sets kept in Unsent/, as a look at it found them.
    virtual void keptObjects(const std::vector<KeptObjectSet>& sets) = 0;
    // The patient of a channel's next captures changed.
    virtual void patientChanged(int deviceNumber) = 0;
};

} // namespace calvetor::capture
