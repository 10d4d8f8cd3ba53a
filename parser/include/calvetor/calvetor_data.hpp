// C++ access to the CalvetorData library, loaded at run time with dlopen.
//
//   auto library = calvetor::data::Library::load(path);
//   auto parser = library->create("CalvetorData.clsCalvetor");
//   std::string result = parser.parse("NV-310", message);
//   if (auto lm = parser.object("mobjLMDataObject"))
//       if (auto fields = lm->recordset("LMDataRecordset")) ...
//
// A member the object lacks gives std::nullopt; a call that fails inside the
// library throws calvetor::data::Error.
#pragma once

#include "calvetor_data.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace calvetor::data {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

struct Field {
    std::string name;
    int definedSize = 0;
    std::string value;
};

// The library's entry points, resolved once.
struct Api {
    decltype(&calvetor_abi_version) abiVersion;
    decltype(&calvetor_set_fixed_time) setFixedTime;
    decltype(&calvetor_set_log_folder) setLogFolder;
    decltype(&calvetor_create) create;
    decltype(&calvetor_release) release;
    decltype(&calvetor_parse) parse;
    decltype(&calvetor_get_text) getText;
    decltype(&calvetor_get_bool) getBool;
    decltype(&calvetor_get_object) getObject;
    decltype(&calvetor_get_recordset) getRecordset;
    decltype(&calvetor_recordset_field_count) fieldCount;
    decltype(&calvetor_recordset_field) field;
    decltype(&calvetor_recordset_release) releaseRecordset;
};

class Library;

class Object {
  public:
    Object(std::shared_ptr<const Library> library, calvetor_object* handle)
        : library_(std::move(library)), handle_(handle, Releaser{library_.get()}) {}

    // ParseInputDataStream.
    std::string parse(const std::string& model, const std::string& message) const;
    std::optional<std::string> text(const char* member) const;
    std::optional<bool> flag(const char* member) const;
    // nullopt when the member does not exist; a null Object inside when it
    // holds no record.
    std::optional<std::optional<Object>> object(const char* member) const;
    // nullopt when the member does not exist; an inner nullopt when the
    // recordset could not be built.
    std::optional<std::optional<std::vector<Field>>> recordset(const char* member) const;

  private:
    struct Releaser {
        const Library* library;
        void operator()(calvetor_object* handle) const;
    };
    const Api& api() const;
    static void check(calvetor_status status, const char* what);

    std::shared_ptr<const Library> library_;
    std::unique_ptr<calvetor_object, Releaser> handle_;
};

class Library : public std::enable_shared_from_this<Library> {
  public:
    // Loads the library file; throws Error with dlerror's text on failure.
    static std::shared_ptr<const Library> load(const std::string& path) {
        return open(path, false);
    }
    // The library of the running program: the file beside it (a build
    // tree), else the versioned file in `installedFolder` taken from the
    // program's folder (where an installed program's library lies, such as
    // "../lib"), else the versioned file the dynamic loader finds.
    static std::shared_ptr<const Library> loadForProgram(const std::string& installedFolder = {}) {
        const std::string programs = programFolder();
        if (!programs.empty()) {
            if (access((programs + kFileName).c_str(), R_OK) == 0)
                return open(programs + kFileName, true);
            const std::string installed = programs + installedFolder + "/" + soname();
            if (!installedFolder.empty() && access(installed.c_str(), R_OK) == 0)
                return load(installed);
        }
        return load(soname());
    }
    static constexpr const char* kFileName = "libCalvetorData.so";
    // The file name that holds the interface version, libCalvetorData.so.1.
    static std::string soname() {
        return kFileName + std::string(".") + std::to_string(CALVETOR_ABI_VERSION);
    }

    ~Library() { dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // nullopt when no class has that ProgID.
    std::optional<Object> create(const char* progid) const {
        calvetor_object* handle = nullptr;
        const calvetor_status status = api_.create(progid, &handle);
        if (status == CALVETOR_NO_SUCH_CLASS) return std::nullopt;
        if (status != CALVETOR_OK) throw Error(std::string("cannot create ") + progid);
        return Object(shared_from_this(), handle);
    }

    // Fixes the library's clock ("YYYY-MM-DDTHH:MM:SS"); false when malformed.
    bool setFixedTime(const std::string& isoTime) const {
        return api_.setFixedTime(isoTime.c_str()) == CALVETOR_OK;
    }

    // Names the folder of the library's error log
    // CalvetorDLL.err; "" returns it to the library file's own folder.
    void setLogFolder(const std::string& folder) const {
        if (api_.setLogFolder(folder.empty() ? nullptr : folder.c_str()) != CALVETOR_OK)
            throw Error("cannot set the log folder " + folder);
    }

    // Whether this is the file beside the running program.
    bool besideProgram() const { return besideProgram_; }

    const Api& api() const { return api_; }

  private:
    static std::shared_ptr<const Library> open(const std::string& path, bool besideProgram) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw Error(dlerror());
        return std::shared_ptr<const Library>(new Library(handle, besideProgram));
    }

    // The running program's folder, ending in "/"; "" when unknown.
    static std::string programFolder() {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return "";
        std::string folder(self, static_cast<std::size_t>(length));
        return folder.erase(folder.rfind('/') + 1);
    }

    Library(void* handle, bool besideProgram) : handle_(handle), besideProgram_(besideProgram) {
        try {
            api_ = {symbol<decltype(Api::abiVersion)>("calvetor_abi_version"),
                    symbol<decltype(Api::setFixedTime)>("calvetor_set_fixed_time"),
                    symbol<decltype(Api::setLogFolder)>("calvetor_set_log_folder"),
                    symbol<decltype(Api::create)>("calvetor_create"),
                    symbol<decltype(Api::release)>("calvetor_release"),
                    symbol<decltype(Api::parse)>("calvetor_parse"),
                    symbol<decltype(Api::getText)>("calvetor_get_text"),
                    symbol<decltype(Api::getBool)>("calvetor_get_bool"),
                    symbol<decltype(Api::getObject)>("calvetor_get_object"),
                    symbol<decltype(Api::getRecordset)>("calvetor_get_recordset"),
                    symbol<decltype(Api::fieldCount)>("calvetor_recordset_field_count"),
                    symbol<decltype(Api::field)>("calvetor_recordset_field"),
                    symbol<decltype(Api::releaseRecordset)>("calvetor_recordset_release")};
            if (api_.abiVersion() != CALVETOR_ABI_VERSION)
                throw Error("the library's interface version is not " +
                            std::to_string(CALVETOR_ABI_VERSION));
        } catch (...) {
            dlclose(handle_);
            throw;
        }
    }

    template <typename Function> Function symbol(const char* name) const {
        void* address = dlsym(handle_, name);
        if (address == nullptr) throw Error(std::string("the library lacks ") + name);
        return reinterpret_cast<Function>(address);
    }

    void* handle_;
    bool besideProgram_;
    Api api_{};
};

inline void Object::Releaser::operator()(calvetor_object* handle) const {
    library->api().release(handle);
}

inline const Api& Object::api() const {
    return library_->api();
}

inline void Object::check(calvetor_status status, const char* what) {
    if (status != CALVETOR_OK) throw Error(std::string("the library failed in ") + what);
}

inline std::string Object::parse(const std::string& model, const std::string& message) const {
    const char* result = nullptr;
    size_t length = 0;
    check(api().parse(handle_.get(), model.data(), model.size(), message.data(), message.size(),
                      &result, &length),
          "ParseInputDataStream");
    return std::string(result, length);
}

inline std::optional<std::string> Object::text(const char* member) const {
    const char* text = nullptr;
    size_t length = 0;
    const calvetor_status status = api().getText(handle_.get(), member, &text, &length);
    if (status == CALVETOR_NO_SUCH_MEMBER) return std::nullopt;
    check(status, member);
    return std::string(text, length);
}

inline std::optional<bool> Object::flag(const char* member) const {
    int value = 0;
    const calvetor_status status = api().getBool(handle_.get(), member, &value);
    if (status == CALVETOR_NO_SUCH_MEMBER) return std::nullopt;
    check(status, member);
    return value != 0;
}

inline std::optional<std::optional<Object>> Object::object(const char* member) const {
    calvetor_object* record = nullptr;
    const calvetor_status status = api().getObject(handle_.get(), member, &record);
    if (status == CALVETOR_NO_SUCH_MEMBER) return std::nullopt;
    check(status, member);
    if (record == nullptr) return std::optional<Object>();
    return std::optional<Object>(Object(library_, record));
}

inline std::optional<std::optional<std::vector<Field>>>
Object::recordset(const char* member) const {
    calvetor_recordset* recordset = nullptr;
    const calvetor_status status = api().getRecordset(handle_.get(), member, &recordset);
    if (status == CALVETOR_NO_SUCH_MEMBER) return std::nullopt;
    check(status, member);
    if (recordset == nullptr) return std::optional<std::vector<Field>>();
    std::unique_ptr<calvetor_recordset, decltype(api().releaseRecordset)> owned(
        recordset, api().releaseRecordset);
    const size_t count = api().fieldCount(recordset);
    std::vector<Field> fields;
    fields.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        int size = 0;
        size_t length = 0;
        check(api().field(recordset, i, &name, &size, &value, &length), member);
        fields.push_back({name, size, std::string(value, length)});
    }
    return std::optional<std::vector<Field>>(std::move(fields));
}

} // namespace calvetor::data
