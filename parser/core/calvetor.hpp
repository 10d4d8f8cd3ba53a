// clsCalvetor: parses one device message at a time into measurement records.
#pragma once

#include "../records/record_classes.hpp"
#include "text.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace calvetor {

struct ModelEntry;

class clsCalvetor {
  public:
    clsCalvetor();

    // Record members: empty (null) or one record, shared with whoever read it.
    std::shared_ptr<clsAuPhData> mobjAuPhDataObject;
    std::shared_ptr<clsARData> mobjARDataObject;
    std::shared_ptr<clsIOPData> mobjIOPDataObject;
    std::shared_ptr<clsKMData> mobjKMDataObject;
    std::shared_ptr<clsKMPeriphData> mobjKMPeriphDataObject;
    std::shared_ptr<clsLMData> mobjLMDataObject;
    std::shared_ptr<clsPachyData> mobjPachyDataObject;
    std::shared_ptr<clsQrxData> mobjQrxDataObject;
    std::shared_ptr<clsQrxData> mobjQrxSubjDataObject;
    std::shared_ptr<clsBinocData> mobjQrxBinocDataObject;

    const std::string& CompanyName() const { return companyName_; }
    const std::string& Model() const { return model_; }
    const std::string& ExamDate() const { return examDate_; }
    const std::string& ExamTime() const { return examTime_; }
    const std::string& PatientID() const { return patientId_; }
    const std::string& PatientName() const { return patientName_; }

    // Header values that some messages carry themselves.
    void setPatientID(std::string text) { patientId_ = std::move(text); }
    void setPatientName(std::string text) { patientName_ = std::move(text); }

    bool HasARData() const { return has(mobjARDataObject); }
    bool HasAuPhData() const { return has(mobjAuPhDataObject); }
    bool HasAuPhNearPrsData() const {
        return has(mobjAuPhDataObject) && mobjAuPhDataObject->HasNearPrsData();
    }
    bool HasIOPData() const { return has(mobjIOPDataObject); }
    bool HasKMData() const { return has(mobjKMDataObject); }
    bool HasKMPeriphData() const { return has(mobjKMPeriphDataObject); }
    bool HasLMData() const { return has(mobjLMDataObject); }
    bool HasPachyData() const { return has(mobjPachyDataObject); }
    bool HasQrxData() const { return has(mobjQrxDataObject); }
    bool HasQrxSubjData() const { return has(mobjQrxSubjDataObject); }
    bool HasBinocData() const { return has(mobjQrxBinocDataObject); }

    std::string ParseInputDataStream(const std::string& EquipName, const std::string& InputData);

    // One fixed-column prism field of a Visiquant report as label, amounts
    // and base letters; false when the field holds no readable prism.
    bool GetVisiquantPrismTokens(const std::string& MsgData, Tokens& Tokens) const;

    // The eye words the lensmeter reports use, in search order.
    static const std::array<std::string, 6>& rightEyeWords();
    static const std::array<std::string, 6>& leftEyeWords();
    // The accepted model ids, in the order of the model table.
    static const std::vector<std::string>& modelList();

  private:
    template <typename RecordPtr> static bool has(const RecordPtr& record) {
        return record != nullptr && record->HasData();
    }
    bool InitHeaderData();
    bool InitDataObjects(const ModelEntry& model);

    std::string equipName_;
    std::string companyName_, model_, examDate_, examTime_, patientId_, patientName_;
};

} // namespace calvetor
