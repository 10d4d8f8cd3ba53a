#include "settings/password_cipher.hpp"

#include "app/error.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <array>
#include <climits>
#include <memory>

namespace calvetor::capture {
namespace {

constexpr const char* kCipherErrorSource = "PasswordCipher";
constexpr std::string_view kPassPhrase = "myHiddenPhrase01";
constexpr std::array<unsigned char, 8> kSalt = {0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A, 0x79, 0x80};
constexpr int kIterations = 1024;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// OpenSSL counts bytes in int; nothing near this size is a password.
constexpr std::size_t kLargestInput = std::size_t{INT_MAX} - EVP_MAX_BLOCK_LENGTH;

// `what` followed by OpenSSL's own words for the last failure, if any.
std::string withOpensslReason(const std::string& what) {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return what;
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return what + " (" + reason + ")";
}

// RC2 lives only in OpenSSL's legacy provider. It is loaded into a library
// context of our own, so the process-wide context (used by libcurl for TLS)
// keeps exactly the algorithms it was configured with.
class CipherContext {
  public:
    CipherContext() {
        // Registers OpenSSL's own exit handler before this object is complete,
        // so our destructor runs before OpenSSL cleans up.
        OPENSSL_init_crypto(0, nullptr);
        libraryContext_ = OSSL_LIB_CTX_new();
        if (libraryContext_ == nullptr) {
            unavailable_ = withOpensslReason("OpenSSL could not create a library context");
            return;
        }
        legacy_ = OSSL_PROVIDER_load(libraryContext_, "legacy");
        if (legacy_ == nullptr) {
            unavailable_ = withOpensslReason(
                "OpenSSL's legacy provider, which holds RC2, could not be loaded");
            return;
        }
        // SHA-1 comes from the default provider, loaded into our context too.
        default_ = OSSL_PROVIDER_load(libraryContext_, "default");
        if (default_ == nullptr) {
            unavailable_ = withOpensslReason("OpenSSL's default provider could not be loaded");
            return;
        }
        algorithm_ = PKCS5_pbe_set_ex(NID_pbeWithSHA1AndRC2_CBC, kIterations, kSalt.data(),
                                      static_cast<int>(kSalt.size()), libraryContext_);
        if (algorithm_ == nullptr)
            unavailable_ = withOpensslReason("OpenSSL does not offer PBES1 with SHA-1 and RC2");
    }
    ~CipherContext() {
        X509_ALGOR_free(algorithm_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(libraryContext_);
    }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    // Why the cipher cannot be used; "" when it can.
    const std::string& unavailable() const { return unavailable_; }

    // Runs the whole cipher over `input`; std::nullopt when OpenSSL refuses
    // (on decryption: wrong length or bad padding).
    std::optional<std::string> run(std::string_view input, bool encrypting) const {
        if (algorithm_ == nullptr || input.size() > kLargestInput) return std::nullopt;
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(
            EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (cipher == nullptr ||
            EVP_PBE_CipherInit_ex(algorithm_->algorithm, kPassPhrase.data(),
                                  static_cast<int>(kPassPhrase.size()), algorithm_->parameter,
                                  cipher.get(), encrypting ? 1 : 0, libraryContext_, nullptr) != 1)
            return std::nullopt;

        std::string output(input.size() + EVP_MAX_BLOCK_LENGTH, '\0');
        auto* out = reinterpret_cast<unsigned char*>(output.data());
        int updated = 0;
        int finished = 0;
        if (EVP_CipherUpdate(cipher.get(), out, &updated,
                             reinterpret_cast<const unsigned char*>(input.data()),
                             static_cast<int>(input.size())) != 1 ||
            EVP_CipherFinal_ex(cipher.get(), out + updated, &finished) != 1)
            return std::nullopt;
        output.resize(static_cast<std::size_t>(updated + finished));
        return output;
    }

  private:
    OSSL_LIB_CTX* libraryContext_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    X509_ALGOR* algorithm_ = nullptr;
    std::string unavailable_;
};

const CipherContext& cipherContext() {
    static const CipherContext context;
    return context;
}

// Runs the cipher without leaving OpenSSL errors behind on this thread's error
// queue, where another OpenSSL user (libcurl) would find them.
std::optional<std::string> runQuietly(std::string_view input, bool encrypting) {
    ERR_set_mark();
    auto output = cipherContext().run(input, encrypting);
    ERR_pop_to_mark();
    return output;
}

std::string toHex(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += kHexDigits[value >> 4];
        hex += kHexDigits[value & 0x0F];
    }
    return hex;
}

std::optional<unsigned> hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
    if (digit >= 'A' && digit <= 'F') return static_cast<unsigned>(digit - 'A' + 10);
    if (digit >= 'a' && digit <= 'f') return static_cast<unsigned>(digit - 'a' + 10);
    return std::nullopt;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto high = hexDigitValue(hex[i]);
        const auto low = hexDigitValue(hex[i + 1]);
        if (!high || !low) return std::nullopt;
        bytes += static_cast<char>(*high << 4 | *low);
    }
    return bytes;
}

} // namespace

std::string PasswordCipher::encrypt(std::string_view clearText) {
    if (clearText.empty()) return {};
    const auto encrypted = runQuietly(clearText, true);
    if (!encrypted) {
        std::string cause = cipherContext().unavailable();
        if (cause.empty()) cause = "OpenSSL refused to encrypt it";
        throw Error(codes::kCannotCreateObject, kCipherErrorSource,
                    "The password cannot be encrypted: " + cause);
    }
    return toHex(*encrypted);
}

std::optional<std::string> PasswordCipher::decrypt(std::string_view hexText) {
    if (hexText.empty()) return std::string();
    const auto encrypted = fromHex(hexText);
    if (!encrypted) return std::nullopt;
    return runQuietly(*encrypted, false);
}

} // namespace calvetor::capture
