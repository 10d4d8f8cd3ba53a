// A message's DICOM objects on their way to the archive: the patient from
// the worklist, the objects built and kept in Unsent/ before they go out,
// stored in one association, then removed, kept for another attempt, or set
// aside as refused. Blocking (worklist and archive): run it on a delivery
// thread, never on the event loop's. Deliveries of all channels share
// Unsent/ and take turns.
#pragma once

#include "archive_store.hpp"
#include "kept_objects.hpp"
#include "message_records.hpp"
#include "settings/dicom_settings.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture::dicom {

// The patient of a channel's next captures whose message names none:
// chosen from the worklist in the window, or named by the EMR's last order.
struct ChannelPatient {
    Patient patient;
    bool fromWorklist = false; // a scheduled step as the worklist gave it
};

struct DicomJob {
    std::string name; // of the kept set: the message's output name
    MessageRecords records;
    DicomSettings site;
    DicomChannelSettings channel;
    int deviceNumber = 0;
    std::optional<ChannelPatient> channelPatient;
};

struct DicomOutcome {
    enum class Result {
        Stored,
        Kept,      // not stored now: kept for another attempt
        NoPatient, // kept until a patient is chosen
        Refused,   // set aside in Unsent/Refused/
        NotConfigured,
        NothingToSend,
    };
    Result result = Result::NothingToSend;
    std::string text; // what went wrong, for the log
};

// The patient `named` (by a message, or by hand): the worklist's scheduled
// on `date` (yyyyMMdd) when a provider is configured, else as named. None
// (with `why`) when there is no known patient.
std::optional<Patient> ResolvePatient(const Patient& named, const std::string& date,
                                      const DicomSettings& site, std::string& why);

class DicomDelivery {
  public:
    explicit DicomDelivery(const std::string& programFolder);

    DicomOutcome deliver(const DicomJob& job);
    // Stores the sets kept for another attempt, oldest first, until one
    // fails again (after a delivery that was stored).
    void resendKept(const DicomSettings& site);
    // The kept sets that wait for a patient or for another attempt, oldest
    // first.
    std::vector<KeptSet> keptSets() const { return kept_.all(); }
    // Gives the kept set in `folder` the patient and stores it.
    DicomOutcome sendWithPatient(const std::string& folder, const Patient& patient,
                                 const DicomSettings& site);

  private:
    DicomOutcome store(KeptSet& set, const DicomSettings& site);

    KeptObjects kept_;
    std::mutex turn_;
};

} // namespace calvetor::capture::dicom
