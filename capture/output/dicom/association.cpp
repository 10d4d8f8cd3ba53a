/*
 * Wraps one DcmSCU for one association. The constructor sets the titles, address and time-outs,
 * open proposes the contexts and negotiates, store and findWorklist each send one request, and
 * release ends it; open must come before any request. open_ records whether an association is up
 * and must still be ended: open sets it, a failed request or release clears it, and the destructor
 * aborts one left open, as after an early return of the caller.
 */
#include "association.hpp"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <mutex>

namespace calvetor::capture::dicom {
namespace {

const OFList<OFString>& transferSyntaxes() {
    // Built once on first use and shared by every presentation context; explicit little endian is
    // proposed before implicit.
    static const OFList<OFString> syntaxes = [] {
        OFList<OFString> list;
        list.push_back(UID_LittleEndianExplicitTransferSyntax);
        list.push_back(UID_LittleEndianImplicitTransferSyntax);
        return list;
    }();
    return syntaxes;
}

} // namespace

void PrepareToolkit() {
    static std::once_flag prepared;
    // call_once lets several threads call this, yet the log level and setenv happen one time only.
    std::call_once(prepared, [] {
        // Failures come back to the caller as text, which reports them once;
        // the toolkit's own chatter on standard error would only repeat them.
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        // Debian's toolkit leaves Nagle's algorithm on unless asked: each
        // C-STORE then waits for delayed acknowledgements (some 40 ms per
        // object). A site's own setting stays.
        setenv("TCP_NODELAY", "1", 0);
    });
}

Association::Association(const std::string& callingAeTitle, const Node& peer, int timeoutSeconds)
    : scu_(std::make_unique<DcmSCU>()) {
    PrepareToolkit();
    scu_->setAETitle(callingAeTitle.c_str());
    scu_->setPeerAETitle(peer.aeTitle.c_str());
    scu_->setPeerHostName(peer.host.c_str());
    scu_->setPeerPort(peer.port);
    scu_->setConnectionTimeout(timeoutSeconds);
    scu_->setACSETimeout(static_cast<Uint32>(timeoutSeconds));
    scu_->setDIMSETimeout(static_cast<Uint32>(timeoutSeconds));
    // Non-blocking DIMSE mode is what makes the DIMSE time-out bound each wait for an answer.
    scu_->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
}

Association::~Association() {
    if (open_) scu_->abortAssociation();
}

std::string Association::open(const std::vector<std::string>& abstractSyntaxes) {
    // Contexts must be added before negotiation; each class is offered with both transfer
    // syntaxes.
    for (const std::string& syntax : abstractSyntaxes)
        scu_->addPresentationContext(syntax.c_str(), transferSyntaxes());
    OFCondition result = scu_->initNetwork();
    if (result.bad()) return std::string("DICOM network: ") + result.text();
    result = scu_->negotiateAssociation();
    if (result.bad())
        return "No association with " + std::string(scu_->getPeerAETitle().c_str()) + " at " +
               scu_->getPeerHostName().c_str() + ":" + std::to_string(scu_->getPeerPort()) + ": " +
               result.text();
    // Set only after a successful negotiation, so a failed one is never aborted.
    open_ = true;
    return "";
}

std::string Association::store(const std::string& sopClass, const std::string& path,
                               std::uint16_t& status) {
    const T_ASC_PresentationContextID context =
        scu_->findPresentationContextID(sopClass.c_str(), "");
    // Having no accepted context is not a network failure: open_ stays set, and the destructor
    // aborts the association.
    if (context == 0) return "The archive did not accept the storage class " + sopClass;
    Uint16 answer = 0;
    const OFCondition result = scu_->sendSTORERequest(context, path.c_str(), nullptr, answer);
    if (result.bad()) {
        // After a failed request, neither release nor the destructor ends the association again.
        open_ = false;
        return std::string("C-STORE of ") + path + ": " + result.text();
    }
    status = answer;
    return "";
}

std::string Association::findWorklist(DcmDataset& keys,
                                      std::list<std::unique_ptr<DcmDataset>>& answers) {
    const T_ASC_PresentationContextID context =
        scu_->findPresentationContextID(UID_FINDModalityWorklistInformationModel, "");
    if (context == 0) return "The worklist provider did not accept the worklist query";
    OFList<QRResponse*> responses;
    const OFCondition result = scu_->sendFINDRequest(context, &keys, &responses);
    // Every response is deleted, also when the query failed. Only pending ones with a dataset are
    // matches, and each is copied out before the delete.
    for (QRResponse* response : responses) {
        if (response->m_dataset != nullptr && DICOM_PENDING_STATUS(response->m_status))
            answers.push_back(std::make_unique<DcmDataset>(*response->m_dataset));
        delete response;
    }
    if (result.bad()) {
        open_ = false;
        return std::string("Worklist query: ") + result.text();
    }
    return "";
}

void Association::release() {
    if (open_) scu_->releaseAssociation();
    open_ = false;
}

} // namespace calvetor::capture::dicom
