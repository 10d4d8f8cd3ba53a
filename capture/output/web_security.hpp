// How uploads check the web service's identity and prove the program's own:
// keys of the web connection section of the INI file, next to the account
// data of that connection.
//
//   CACertificateFile      PEM file of the authorities that may sign the
//                          service's certificate; default: the system's.
//   ClientCertificateFile  PEM file of the certificate the program presents
//                          when the service asks for one; default: none.
//   ClientKeyFile          PEM file of that certificate's private key (not
//                          protected by a pass phrase); default: the
//                          certificate file.
//   VerifyServerCertificate  "N" switches the check of the service's
//                          certificate off; every upload then says so in the
//                          error log. Any other value, or none, keeps it on.
//
// A relative file name is taken from the program folder.
#pragma once

#include "http_transport.hpp"
#include "settings/ini_file.hpp"

#include <cstdint>
#include <string>

namespace calvetor::capture {

namespace web_security_keys {
inline constexpr const char* kCaCertificateFile = "CACertificateFile";
inline constexpr const char* kClientCertificateFile = "ClientCertificateFile";
inline constexpr const char* kClientKeyFile = "ClientKeyFile";
inline constexpr const char* kVerifyServerCertificate = "VerifyServerCertificate";
} // namespace web_security_keys

// The settings of `connectType`'s section; files relative to `programFolder`
// (which ends in "/").
TlsSettings ReadTlsSettings(const IniFile& ini, std::int32_t connectType,
                            const std::string& programFolder);

} // namespace calvetor::capture
