// Encryption of the web-connection password as the INI file stores it:
// PKCS #5 password-based encryption (PBES1) with SHA-1 and 64-bit RC2, a fixed
// salt and pass phrase, written as hexadecimal text. Existing INI files hold
// passwords encrypted this way, so every parameter is fixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvetor::capture {

class PasswordCipher {
  public:
    // Hexadecimal text (upper case) of the encrypted single-byte clear text;
    // the empty text gives "". Throws Error naming the cause when the cipher
    // is unavailable (OpenSSL without its legacy provider): an empty result
    // would be taken for an empty password.
    static std::string encrypt(std::string_view clearText);
    // The clear text, or std::nullopt when the stored text does not decrypt
    // (not hexadecimal, wrong length, bad padding, cipher unavailable). Upper-
    // and lower-case digits are accepted; the empty text gives "".
    static std::optional<std::string> decrypt(std::string_view hexText);
};

} // namespace calvetor::capture
