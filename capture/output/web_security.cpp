#include "web_security.hpp"

#include "app/text.hpp"
#include "settings/web_params.hpp"

namespace calvetor::capture {
namespace {

std::string fileSetting(const IniFile& ini, const std::string& section, const char* key,
                        const std::string& programFolder) {
    const std::string name = trimBlanks(ini.GetString(section, key));
    if (name.empty() || name.front() == '/') return name;
    return programFolder + name;
}

} // namespace

TlsSettings ReadTlsSettings(const IniFile& ini, std::int32_t connectType,
                            const std::string& programFolder) {
    namespace keys = web_security_keys;
    const std::string section = WebConnectionSection(connectType);
    TlsSettings tls;
    tls.verifyServer =
        !equalsNoCase(trimBlanks(ini.GetString(section, keys::kVerifyServerCertificate)), "N");
    tls.caBundleFile = fileSetting(ini, section, keys::kCaCertificateFile, programFolder);
    tls.clientCertificateFile =
        fileSetting(ini, section, keys::kClientCertificateFile, programFolder);
    tls.clientKeyFile = fileSetting(ini, section, keys::kClientKeyFile, programFolder);
    return tls;
}

} // namespace calvetor::capture
