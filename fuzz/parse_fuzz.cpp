// Every model's parser through the C interface: the first byte chooses the
// model of the library's model table, the rest is the message. Everything
// the capture program reads back is read back.
#include "calvetor/calvetor_data.h"
#include "core/environment.hpp"
#include "devices/model_table.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr std::array<const char*, 6> kTexts{"CompanyName", "Model",     "ExamDate",
                                            "ExamTime",    "PatientID", "PatientName"};
constexpr std::array<const char*, 11> kFlags{"HasARData",      "HasAuPhData",  "HasAuPhNearPrsData",
                                             "HasIOPData",     "HasKMData",    "HasKMPeriphData",
                                             "HasLMData",      "HasPachyData", "HasQrxData",
                                             "HasQrxSubjData", "HasBinocData"};
constexpr std::array<std::array<const char*, 2>, 10> kRecords{{
    {"mobjAuPhDataObject", "AuPhDataRecordset"},
    {"mobjARDataObject", "ARDataRecordset"},
    {"mobjIOPDataObject", "IOPDataRecordset"},
    {"mobjKMDataObject", "KMDataRecordset"},
    {"mobjKMPeriphDataObject", "KMPeriphDataRecordset"},
    {"mobjLMDataObject", "LMDataRecordset"},
    {"mobjPachyDataObject", "PachyDataRecordset"},
    {"mobjQrxDataObject", "QrxDataRecordset"},
    {"mobjQrxSubjDataObject", "QrxDataRecordset"},
    {"mobjQrxBinocDataObject", "QrxBinocDataRecordset"},
}};

// Reads a byte string the way a caller would, so that a length beyond the
// text is seen by the sanitizer.
void touch(const char* data, size_t length) {
    volatile char sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<char>(sum + data[i]);
}

void readBack(calvetor_object* parser) {
    const char* text = nullptr;
    size_t length = 0;
    for (const char* member : kTexts)
        if (calvetor_get_text(parser, member, &text, &length) == CALVETOR_OK) touch(text, length);
    int flag = 0;
    for (const char* member : kFlags)
        calvetor_get_bool(parser, member, &flag);
    for (const auto& [member, recordsetName] : kRecords) {
        calvetor_object* record = nullptr;
        if (calvetor_get_object(parser, member, &record) != CALVETOR_OK || record == nullptr)
            continue;
        calvetor_get_bool(record, "HasData", &flag);
        calvetor_recordset* recordset = nullptr;
        if (calvetor_get_recordset(record, recordsetName, &recordset) == CALVETOR_OK &&
            recordset != nullptr) {
            for (size_t i = 0, count = calvetor_recordset_field_count(recordset); i < count; ++i) {
                const char* name = nullptr;
                int size = 0;
                if (calvetor_recordset_field(recordset, i, &name, &size, &text, &length) ==
                    CALVETOR_OK) {
                    touch(text, length);
                    if (length > static_cast<size_t>(size)) std::abort(); // beyond its size
                }
            }
            calvetor_recordset_release(recordset);
        }
        calvetor_release(record);
    }
}

// The error log of parse failures goes to a temporary folder, emptied now
// and then so that a long run does not fill the disk.
void keepErrorLogSmall() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("calvetor-fuzz-parse-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        calvetor::Environment::instance().setLogFolder(path.string() + "/");
        return path;
    }();
    static unsigned runs = 0;
    if (++runs % 4096 == 0) std::filesystem::remove(folder / "CalvetorDLL.err");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    keepErrorLogSmall();
    static calvetor_object* parser = [] {
        calvetor_set_fixed_time("2026-07-04T14:05:09");
        calvetor_object* created = nullptr;
        if (calvetor_create("CalvetorData.clsCalvetor", &created) != CALVETOR_OK) std::abort();
        return created;
    }();
    const auto models = calvetor::modelTable();
    const std::string_view model = models[data[0] % models.size()].id;
    const char* result = nullptr;
    size_t resultLength = 0;
    if (calvetor_parse(parser, model.data(), model.size(), reinterpret_cast<const char*>(data + 1),
                       size - 1, &result, &resultLength) == CALVETOR_OK)
        touch(result, resultLength);
    readBack(parser);
    return 0;
}
