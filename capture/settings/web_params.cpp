/*
 * Reads and writes the five keys of one connection type in its quoted INI section. It also moves
 * the password between clear text and the encrypted hex text held in storedPassword_. The section
 * name comes from emrConnectType_, so setEMRConnectType must come before ReadWebParams or
 * WriteWebParams.
 */
#include "web_params.hpp"

#include "connection_types.hpp"
#include "password_cipher.hpp"

namespace calvetor::capture {

std::string WebConnectionSection(std::int32_t type) {
    return "\"WebConnection." + ConnectionTypeName(type) + "\"";
}

void clsWebParams::setEMRConnectType(std::int32_t type) {
    emrConnectType_ = type;
    // Only kEcp starts from the built-in URL. Other types keep whatever URL they already hold.
    if (type == kEcp) url_ = kDefaultEcpUrl;
}

std::string clsWebParams::Password() const {
    // decrypt gives "" for an empty stored text, so a missing password is returned as "" without
    // an error report.
    if (auto clearText = PasswordCipher::decrypt(storedPassword_)) return std::move(*clearText);
    reporter_->ReportError("clsWebParams.Password(" + ConnectionTypeName(emrConnectType_) + ")",
                           false,
                           {errors::kInvalidProcedureCall, "clsWebParams",
                            "The stored password does not decrypt and is taken as empty"});
    return {};
}

void clsWebParams::setPassword(std::string_view clearText) {
    // If encrypt throws, the assignment never runs and the previous stored password stays.
    storedPassword_ = PasswordCipher::encrypt(clearText);
}

bool clsWebParams::ReadWebParams() {
    const std::string section = WebConnectionSection(emrConnectType_);
    userName_ = ini_->GetString(section, "UserName");
    storedPassword_ = ini_->GetString(section, "Password");
    parameter1_ = ini_->GetString(section, "Parameter1");
    parameter2_ = ini_->GetString(section, "Parameter2");
    url_ = ini_->GetString(section, "URL");
    // An empty or missing URL key falls back to kDefaultEcpUrl for every type, not only kEcp.
    if (url_.empty()) url_ = kDefaultEcpUrl;
    return true;
}

bool clsWebParams::WriteWebParams() {
    // The password is written in its stored, encrypted form. changesPending_ is neither written
    // nor reset here.
    return ini_->WriteEntries(WebConnectionSection(emrConnectType_), {{"UserName", userName_},
                                                                      {"Password", storedPassword_},
                                                                      {"Parameter1", parameter1_},
                                                                      {"Parameter2", parameter2_},
                                                                      {"URL", url_}});
}

} // namespace calvetor::capture
