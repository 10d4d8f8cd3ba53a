/*
 * Stores a message's object files in the archive over one association. The storage class of each
 * file is read first, because the association must propose those classes before any C-STORE; an
 * unreadable file refuses the whole request before a connection is made. The files then go in
 * request order. The first failure or refused status ends the request, and the files sent before
 * it stay stored.
 */
#include "archive_store.hpp"

#include "association.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <cstdio>
#include <map>

namespace calvetor::capture::dicom {
namespace {

std::string hexStatus(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

// Success (0x0000) and the warnings (0x0001, 0xBxxx): the object is kept.
bool storedStatus(std::uint16_t status) {
    // For example, 0xB007 & 0xF000 is 0xB000, so it counts as stored, while 0xA700 does not.
    return status == 0x0000 || status == 0x0001 || (status & 0xF000) == 0xB000;
}

} // namespace

StoreOutcome StoreObjectFiles(const StoreRequest& request) {
    using Kind = StoreOutcome::Kind;
    // The storage class of every file, read from its meta information.
    std::map<std::string, std::string> classOf;
    for (const std::string& path : request.files) {
        DcmFileFormat file;
        OFString sopClass;
        if (file.loadFile(path.c_str()).bad() ||
            file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).bad())
            return {Kind::Refused, 0, "Can not read the object " + path};
        classOf[path] = sopClass.c_str();
    }
    std::vector<std::string> classes;
    for (const auto& [path, sopClass] : classOf)
        classes.push_back(sopClass);

    Association association(request.callingAeTitle, request.archive, request.timeoutSeconds);
    // A failed negotiation is Failed and worth another attempt, unlike an object the archive
    // answered with a failure status.
    if (const std::string failure = association.open(classes); !failure.empty())
        return {Kind::Failed, 0, failure};
    for (const std::string& path : request.files) {
        std::uint16_t status = 0;
        if (const std::string failure = association.store(classOf[path], path, status);
            !failure.empty())
            return {Kind::Failed, 0, failure};
        if (!storedStatus(status))
            return {Kind::Refused, status,
                    "The archive refused " + path + " with status " + hexStatus(status)};
    }
    association.release();
    return {Kind::Stored, 0, ""};
}

} // namespace calvetor::capture::dicom
