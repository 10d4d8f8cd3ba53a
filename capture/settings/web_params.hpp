// clsWebParams: the account and site data of one connection type for uploads
// to the EMR web service, stored in the INI section ["WebConnection.<type
// name>"] (the double quotes belong to the section name). The password is
// kept, and stored, only in encrypted form.
#pragma once

#include "app/reporter.hpp"
#include "ini_file.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace calvetor::capture {

// The upload endpoint of connection type 1 until a site's URL key replaces
// it; the upload's query parameters follow it directly.
inline constexpr std::string_view kDefaultEcpUrl =
    "https://emr.invalid/pos/!egweb.pub_device_dp?src=calvetor&";

// "\"WebConnection.ECP\"" for type 1.
std::string WebConnectionSection(std::int32_t type);

class clsWebParams {
  public:
    // Keeps references to both; `reporter` logs a stored password that does
    // not decrypt.
    clsWebParams(IniFile& ini, Reporter& reporter) : ini_(&ini), reporter_(&reporter) {}

    std::int32_t EMRConnectType() const { return emrConnectType_; }
    // Type 1 also gets the built-in URL.
    void setEMRConnectType(std::int32_t type);
    bool ChangesPending() const { return changesPending_; }
    void setChangesPending(bool pending) { changesPending_ = pending; }
    const std::string& Parameter1() const { return parameter1_; }
    void setParameter1(std::string text) { parameter1_ = std::move(text); }
    const std::string& Parameter2() const { return parameter2_; }
    void setParameter2(std::string text) { parameter2_ = std::move(text); }
    // The clear text; "" when nothing is stored, and "" (with an error-log
    // entry) when the stored text does not decrypt.
    std::string Password() const;
    // Stores the encryption of `clearText` ("" for ""). Throws Error, and
    // keeps the stored password, when it cannot be encrypted.
    void setPassword(std::string_view clearText);
    // The encrypted form, as the INI file holds it.
    const std::string& StoredPassword() const { return storedPassword_; }
    const std::string& URL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    const std::string& UserName() const { return userName_; }
    void setUserName(std::string name) { userName_ = std::move(name); }

    // Loads the five keys of the type's section; missing keys read as empty
    // and a missing URL as the built-in one. Always true.
    bool ReadWebParams();
    // Writes the five keys; false when any was not written.
    bool WriteWebParams();

  private:
    IniFile* ini_;
    Reporter* reporter_;
    std::int32_t emrConnectType_ = 0;
    bool changesPending_ = false;
    std::string parameter1_, parameter2_, storedPassword_, url_, userName_;
};

} // namespace calvetor::capture
