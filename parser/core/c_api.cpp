// The exported C interface over clsCalvetor and the record classes.
#include "calvetor/calvetor_data.h"

#include "calvetor.hpp"
#include "environment.hpp"

#include <array>
#include <variant>

// A handle holds either the parser or one record, never both. Shared ownership lets a record
// handed out by calvetor_get_object outlive the release of the parser handle it came from.
struct calvetor_object {
    std::variant<std::shared_ptr<calvetor::clsCalvetor>, std::shared_ptr<calvetor::Record>> target;
    // Texts handed out point into this buffer, so a pointer stays valid only until the next text
    // call on the same handle, or until the handle is released.
    std::string scratch; // the last text handed out
};

// Keeps the recordset alive for as long as the field pointers given out by
// calvetor_recordset_field are in use.
struct calvetor_recordset {
    std::shared_ptr<calvetor::Recordset> recordset;
};

namespace {

using calvetor::clsCalvetor;
using calvetor::equalsNoCase;
using calvetor::Record;

constexpr std::string_view kProgIdPrefix = "CalvetorData.";

// Runs `body` and turns anything it throws into a failed call: nothing may
// unwind through the C boundary.
template <typename Body> calvetor_status guarded(Body&& body) {
    try {
        return body();
    } catch (...) {
        return CALVETOR_FAILED;
    }
}

// Moving the text into scratch replaces whatever the handle handed out before, which invalidates
// that earlier pointer.
calvetor_status handOut(calvetor_object* object, std::string text, const char** data,
                        size_t* length) {
    object->scratch = std::move(text);
    *data = object->scratch.data();
    *length = object->scratch.size();
    return CALVETOR_OK;
}

// The members reachable by name: a short array scanned in place, as names
// are matched without regard to case.
template <typename Value> struct Member {
    std::string_view name;
    Value value;
};

// Returns the first entry whose name matches without regard to case, so "patientid" finds
// PatientID. Returns nullptr when no entry matches.
template <typename Value, std::size_t N>
const Value* lookup(const std::array<Member<Value>, N>& members, const char* name) {
    const std::string_view wanted(name);
    for (const auto& member : members)
        if (equalsNoCase(member.name, wanted)) return &member.value;
    return nullptr;
}

using TextGetter = const std::string& (clsCalvetor::*)() const;
using BoolGetter = bool (clsCalvetor::*)() const;
using RecordGetter = std::shared_ptr<Record> (*)(const clsCalvetor&);

constexpr std::array<Member<TextGetter>, 6> kTextMembers{{
    {"CompanyName", &clsCalvetor::CompanyName},
    {"Model", &clsCalvetor::Model},
    {"ExamDate", &clsCalvetor::ExamDate},
    {"ExamTime", &clsCalvetor::ExamTime},
    {"PatientID", &clsCalvetor::PatientID},
    {"PatientName", &clsCalvetor::PatientName},
}};

constexpr std::array<Member<BoolGetter>, 11> kBoolMembers{{
    {"HasARData", &clsCalvetor::HasARData},
    {"HasAuPhData", &clsCalvetor::HasAuPhData},
    {"HasAuPhNearPrsData", &clsCalvetor::HasAuPhNearPrsData},
    {"HasIOPData", &clsCalvetor::HasIOPData},
    {"HasKMData", &clsCalvetor::HasKMData},
    {"HasKMPeriphData", &clsCalvetor::HasKMPeriphData},
    {"HasLMData", &clsCalvetor::HasLMData},
    {"HasPachyData", &clsCalvetor::HasPachyData},
    {"HasQrxData", &clsCalvetor::HasQrxData},
    {"HasQrxSubjData", &clsCalvetor::HasQrxSubjData},
    {"HasBinocData", &clsCalvetor::HasBinocData},
}};

// The record a member of the parser object holds.
template <auto member> std::shared_ptr<Record> held(const clsCalvetor& parser) {
    return parser.*member;
}

// Data members cannot be stored as uniform getters, so each entry is a held instantiation that
// copies out the member's shared pointer, which may be null.
constexpr std::array<Member<RecordGetter>, 10> kRecordMembers{{
    {"mobjAuPhDataObject", &held<&clsCalvetor::mobjAuPhDataObject>},
    {"mobjARDataObject", &held<&clsCalvetor::mobjARDataObject>},
    {"mobjIOPDataObject", &held<&clsCalvetor::mobjIOPDataObject>},
    {"mobjKMDataObject", &held<&clsCalvetor::mobjKMDataObject>},
    {"mobjKMPeriphDataObject", &held<&clsCalvetor::mobjKMPeriphDataObject>},
    {"mobjLMDataObject", &held<&clsCalvetor::mobjLMDataObject>},
    {"mobjPachyDataObject", &held<&clsCalvetor::mobjPachyDataObject>},
    {"mobjQrxDataObject", &held<&clsCalvetor::mobjQrxDataObject>},
    {"mobjQrxSubjDataObject", &held<&clsCalvetor::mobjQrxSubjDataObject>},
    {"mobjQrxBinocDataObject", &held<&clsCalvetor::mobjQrxBinocDataObject>},
}};

// Returns nullptr when the handle holds a record rather than the parser; recordOf below is its
// counterpart.
clsCalvetor* parserOf(calvetor_object* object) {
    auto* parser = std::get_if<std::shared_ptr<clsCalvetor>>(&object->target);
    return parser == nullptr ? nullptr : parser->get();
}

Record* recordOf(calvetor_object* object) {
    auto* record = std::get_if<std::shared_ptr<Record>>(&object->target);
    return record == nullptr ? nullptr : record->get();
}

} // namespace

extern "C" {

int calvetor_abi_version(void) {
    return CALVETOR_ABI_VERSION;
}

// A time that parseIsoDateTime rejects leaves the current clock unchanged and returns
// CALVETOR_INVALID_ARGUMENT.
calvetor_status calvetor_set_fixed_time(const char* iso_time) {
    auto& environment = calvetor::Environment::instance();
    if (iso_time == nullptr) {
        environment.setClock(nullptr);
        return CALVETOR_OK;
    }
    const auto fixed = calvetor::parseIsoDateTime(iso_time);
    if (!fixed) return CALVETOR_INVALID_ARGUMENT;
    // The FixedClock is captured by value, so every later reading of the clock returns the same
    // instant.
    environment.setClock([clock = calvetor::FixedClock(*fixed)] { return clock.now(); });
    return CALVETOR_OK;
}

calvetor_status calvetor_set_log_folder(const char* folder) {
    return guarded([&] {
        std::optional<std::string> named;
        // A null or empty folder passes an empty optional. Any other folder gets a trailing slash,
        // so "/tmp/logs" becomes "/tmp/logs/".
        if (folder != nullptr && *folder != '\0') {
            named = folder;
            if (named->empty() || named->back() != '/') *named += '/';
        }
        calvetor::Environment::instance().setLogFolder(std::move(named));
        return CALVETOR_OK;
    });
}

// The output is cleared first, so every failure leaves it null. The prefix and the class name are
// both matched without case; for example, "calvetordata.CLSIOPDATA" creates an IOP record. A
// progid shorter than the prefix fails the size check in equalsNoCase and gives
// CALVETOR_NO_SUCH_CLASS.
calvetor_status calvetor_create(const char* progid, calvetor_object** object) {
    if (progid == nullptr || object == nullptr) return CALVETOR_INVALID_ARGUMENT;
    *object = nullptr;
    return guarded([&] {
        std::string_view name(progid);
        if (!equalsNoCase(name.substr(0, kProgIdPrefix.size()), kProgIdPrefix))
            return CALVETOR_NO_SUCH_CLASS;
        name.remove_prefix(kProgIdPrefix.size());
        if (equalsNoCase(name, "clsCalvetor")) {
            *object = new calvetor_object{std::make_shared<clsCalvetor>(), {}};
            return CALVETOR_OK;
        }
        // Each record class name is passed to createRecord exactly as it is spelled in this list,
        // whatever case the caller used.
        for (const char* className :
             {"clsIOPData", "clsKMData", "clsKMPeriphData", "clsARData", "clsLMData", "clsAuPhData",
              "clsPachyData", "clsQrxData", "clsBinocData"})
            if (equalsNoCase(name, className)) {
                *object = new calvetor_object{calvetor::createRecord(className), {}};
                return CALVETOR_OK;
            }
        return CALVETOR_NO_SUCH_CLASS;
    });
}

// Deleting the handle drops only its own share of the parser or record; records handed out from it
// keep theirs.
void calvetor_release(calvetor_object* object) {
    delete object;
}

// A null pointer is allowed only with a zero length, and then counts as empty text. A handle that
// holds a record gives CALVETOR_NO_SUCH_MEMBER.
calvetor_status calvetor_parse(calvetor_object* object, const char* model, size_t model_length,
                               const char* message, size_t message_length, const char** result,
                               size_t* result_length) {
    if (object == nullptr || result == nullptr || result_length == nullptr ||
        (model == nullptr && model_length != 0) || (message == nullptr && message_length != 0))
        return CALVETOR_INVALID_ARGUMENT;
    clsCalvetor* parser = parserOf(object);
    if (parser == nullptr) return CALVETOR_NO_SUCH_MEMBER;
    return guarded([&] {
        // Copying into std::string is needed because the caller's bytes carry a length and need
        // not end in a terminator.
        const std::string modelText(model == nullptr ? "" : std::string(model, model_length));
        const std::string messageText(message == nullptr ? ""
                                                         : std::string(message, message_length));
        return handOut(object, parser->ParseInputDataStream(modelText, messageText), result,
                       result_length);
    });
}

// An unknown member name and a record handle both give CALVETOR_NO_SUCH_MEMBER. The getter's text
// is copied into scratch before it is handed out.
calvetor_status calvetor_get_text(calvetor_object* object, const char* member, const char** text,
                                  size_t* length) {
    if (object == nullptr || member == nullptr || text == nullptr || length == nullptr)
        return CALVETOR_INVALID_ARGUMENT;
    clsCalvetor* parser = parserOf(object);
    const TextGetter* getter = lookup(kTextMembers, member);
    if (parser == nullptr || getter == nullptr) return CALVETOR_NO_SUCH_MEMBER;
    return guarded([&] { return handOut(object, (parser->**getter)(), text, length); });
}

calvetor_status calvetor_get_bool(calvetor_object* object, const char* member, int* value) {
    if (object == nullptr || member == nullptr || value == nullptr)
        return CALVETOR_INVALID_ARGUMENT;
    // A parser handle is answered from the fixed flag table; every other handle holds a record,
    // which looks the flag up by name itself.
    if (clsCalvetor* parser = parserOf(object)) {
        const BoolGetter* getter = lookup(kBoolMembers, member);
        if (getter == nullptr) return CALVETOR_NO_SUCH_MEMBER;
        *value = (parser->**getter)() ? 1 : 0;
        return CALVETOR_OK;
    }
    const auto flag = recordOf(object)->flagByName(member);
    if (!flag) return CALVETOR_NO_SUCH_MEMBER;
    *value = *flag ? 1 : 0;
    return CALVETOR_OK;
}

// An empty record member still returns CALVETOR_OK, with a null output, so callers must check the
// pointer as well as the status. A non-empty member comes back as a new handle that the caller
// releases.
calvetor_status calvetor_get_object(calvetor_object* object, const char* member,
                                    calvetor_object** record) {
    if (object == nullptr || member == nullptr || record == nullptr)
        return CALVETOR_INVALID_ARGUMENT;
    *record = nullptr;
    clsCalvetor* parser = parserOf(object);
    const auto* getter = lookup(kRecordMembers, member);
    if (parser == nullptr || getter == nullptr) return CALVETOR_NO_SUCH_MEMBER;
    return guarded([&] {
        if (auto held = (*getter)(*parser)) *record = new calvetor_object{std::move(held), {}};
        return CALVETOR_OK;
    });
}

calvetor_status calvetor_get_recordset(calvetor_object* object, const char* member,
                                       calvetor_recordset** recordset) {
    if (object == nullptr || member == nullptr || recordset == nullptr)
        return CALVETOR_INVALID_ARGUMENT;
    *recordset = nullptr;
    Record* record = recordOf(object);
    // The member must be the record schema's own recordset name, compared without case. A record
    // that builds no recordset returns CALVETOR_OK with a null output.
    if (record == nullptr || !equalsNoCase(record->schema().recordsetName, member))
        return CALVETOR_NO_SUCH_MEMBER;
    return guarded([&] {
        if (auto built = record->recordset()) *recordset = new calvetor_recordset{std::move(built)};
        return CALVETOR_OK;
    });
}

// A null handle counts as having no fields.
size_t calvetor_recordset_field_count(const calvetor_recordset* recordset) {
    return recordset == nullptr ? 0 : recordset->recordset->fields().size();
}

// Each output pointer is optional. The name and value pointers point into the field's strings, and
// the value length counts bytes, so embedded zeros are kept.
calvetor_status calvetor_recordset_field(const calvetor_recordset* recordset, size_t index,
                                         const char** name, int* defined_size, const char** value,
                                         size_t* value_length) {
    if (recordset == nullptr || index >= recordset->recordset->fields().size())
        return CALVETOR_INVALID_ARGUMENT;
    const auto& field = recordset->recordset->fields()[index];
    if (name != nullptr) *name = field.name.c_str();
    if (defined_size != nullptr) *defined_size = field.definedSize;
    if (value != nullptr) *value = field.value.data();
    if (value_length != nullptr) *value_length = field.value.size();
    return CALVETOR_OK;
}

// Releases the handle's share of the recordset, which ends the validity of the field pointers
// taken from it.
void calvetor_recordset_release(calvetor_recordset* recordset) {
    delete recordset;
}

} // extern "C"
