// The stored password must stay readable by, and readable from, any other
// implementation of the same PBES1 scheme: the tests derive key and IV
// themselves and let the `openssl enc` command do the RC2 work.
#include "settings/password_cipher.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

// Gives two upper-case digits per byte, high nibble first, e.g. byte 0xAB gives "AB". Going
// through unsigned char keeps bytes above 0x7F from indexing kDigits with a negative value.
std::string toHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0F];
    }
    return hex;
}

// Reads two digits at a time with std::stoi, so it needs an even-length string of valid digits. It
// only decodes the test's own constants and PasswordCipher output.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Casts to unsigned char because std::tolower needs a value representable as one. The tests use it
// to show decrypt takes lower-case digits as well.
std::string toLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// PBKDF1 with SHA-1: the pass phrase followed by the salt, hashed 1024 times;
// the first 8 bytes are the RC2 key, the next 8 the IV.
struct KeyAndIv {
    // Both values are kept as hex because the openssl command takes -K and -iv in that form.
    std::string keyHex;
    std::string ivHex;
};

KeyAndIv deriveKeyAndIv() {
    // The known-answer and openssl tests only agree with PasswordCipher if it derives from the
    // same phrase and salt as here.
    std::string digest = std::string("myHiddenPhrase01") + fromHex("1F2E3D4C5B6A7980");
    for (int i = 0; i < 1024; ++i) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(EVP_Digest(digest.data(), digest.size(), out, &size, EVP_sha1(), nullptr), 1);
        // After the first round the input is just the previous 20-byte SHA-1 digest.
        digest.assign(reinterpret_cast<char*>(out), size);
    }
    // The 20-byte digest holds the 8-byte key followed by the 8-byte IV, with 4 bytes unused.
    return {toHex(digest.substr(0, 8)), toHex(digest.substr(8, 8))};
}

class PasswordCipherTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "password-cipher-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then names the created folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs `openssl enc` with the derived key and IV over `input` (plus the
    // extra arguments); std::nullopt when the command fails.
    std::optional<std::string> opensslEnc(const std::string& input,
                                          std::vector<std::string> extraArguments = {}) const {
        const fs::path inputPath = folder_ / "input";
        const fs::path outputPath = folder_ / "output";
        // Binary mode, so every byte of the input reaches openssl unaltered.
        std::ofstream(inputPath, std::ios::binary) << input;

        // With -K and -iv openssl derives nothing and writes no salt header, so its output is the
        // bare ciphertext. RC2 lives in the legacy provider. Default is named as well, because
        // naming any provider stops the default one from loading by itself.
        std::vector<std::string> arguments = {
            "openssl", "enc",           "-rc2-64-cbc",      "-K",     keyAndIv_.keyHex,
            "-iv",     keyAndIv_.ivHex, "-provider",        "legacy", "-provider",
            "default", "-in",           inputPath.string(), "-out",   outputPath.string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        // argv points into the strings of arguments, which must stay alive until execvp.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        const pid_t child = fork();
        if (child == 0) {
            // Sends openssl's stderr to /dev/null to keep its messages out of the test output.
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            execvp("openssl", argv.data());
            // Reached only when exec fails. _exit skips the copied gtest state and atexit
            // handlers, and the non-zero status becomes nullopt.
            _exit(127);
        }
        int status = 0;
        // A failed fork, a death by signal or a non-zero exit all give nullopt. The callers'
        // has_value checks therefore catch a missing or failing openssl command.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return std::nullopt;
        std::ifstream output(outputPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(output), {});
    }

    fs::path folder_;
    // Derived in the member initialiser, so every test starts with key and IV ready.
    KeyAndIv keyAndIv_ = deriveKeyAndIv();
};

// Texts around the 8-byte block size, and every byte of the upper half of
// Windows-1252.
std::vector<std::string> clearTexts() {
    std::string upperHalf;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        upperHalf += static_cast<char>(byte);
    // Lengths 7, 8 and 9 sit around the block size. With padding, the 8-byte text needs a whole
    // extra block while the 7-byte one fits in one.
    return {"x",
            "secret7",
            "secret78",
            "secret789",
            "Gr\xFC\xDF"
            "e \x80 100",
            upperHalf};
}

TEST_F(PasswordCipherTest, KnownAnswerWithHighBytes) {
    // Fixes one output apart from the openssl command. Lower-case digits must decrypt to the same
    // text.
    const std::string clear = "Pa\xDF w\xF6rd \x80\xA0\xFF";
    const std::string stored = "20882734A059F74A57D87C3FE5C39FC3";
    EXPECT_EQ(PasswordCipher::encrypt(clear), stored);
    EXPECT_EQ(PasswordCipher::decrypt(stored), clear);
    EXPECT_EQ(PasswordCipher::decrypt(toLower(stored)), clear);
}

TEST_F(PasswordCipherTest, EncryptsExactlyAsTheOpensslCommandAndDecryptsItsOutput) {
    for (const auto& clear : clearTexts()) {
        SCOPED_TRACE(toHex(clear));
        const auto encrypted = opensslEnc(clear);
        ASSERT_TRUE(encrypted.has_value());
        // encrypt must give exactly openssl's bytes as upper-case hex, and decrypt must take them
        // in either case.
        EXPECT_EQ(PasswordCipher::encrypt(clear), toHex(*encrypted));
        EXPECT_EQ(PasswordCipher::decrypt(toHex(*encrypted)), clear);
        EXPECT_EQ(PasswordCipher::decrypt(toLower(toHex(*encrypted))), clear);
    }
}

TEST_F(PasswordCipherTest, OpensslCommandDecryptsOurText) {
    for (const auto& clear : clearTexts()) {
        SCOPED_TRACE(toHex(clear));
        // The other direction: our hex, turned back into bytes, must decrypt with openssl and lose
        // its padding.
        EXPECT_EQ(opensslEnc(fromHex(PasswordCipher::encrypt(clear)), {"-d"}), clear);
    }
}

TEST_F(PasswordCipherTest, EmptyTextIsStoredEmptyAndEncryptedPaddingReadsEmpty) {
    // The empty password is stored as the empty string, not as a padding block.
    EXPECT_EQ(PasswordCipher::encrypt(""), "");
    EXPECT_EQ(PasswordCipher::decrypt(""), "");
    // Another implementation may store the lone padding block of the empty text.
    const auto paddingOnly = opensslEnc("");
    ASSERT_TRUE(paddingOnly.has_value());
    EXPECT_EQ(PasswordCipher::decrypt(toHex(*paddingOnly)), "");
}

TEST_F(PasswordCipherTest, StoredTextThatDoesNotDecryptGivesNothing) {
    // Each case fails a different step: hex parsing, whole-block length or padding. None may come
    // back as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"odd number of digits", "20882734A059F74A57D87C3FE5C39FC"},
        {"not a hexadecimal digit", "20882734A059F74A57D87C3FE5C39FCG"},
        {"blank around the digits", " 20882734A059F74A57D87C3FE5C39FC3"},
        {"hexadecimal prefix", "0x20882734A059F74A57D87C3FE5C39FC3"},
        {"clear text stored as is", "password"},
        {"shorter than a block", "20882734"},
        {"not whole blocks", "20882734A059F74A57D87C3FE5C39F"},
        // The first block alone decrypts to "Pa\xDF w\xF6rd": its last byte is no padding.
        {"truncated after a block", "20882734A059F74A"},
    };
    for (const auto& [what, stored] : cases)
        EXPECT_EQ(PasswordCipher::decrypt(stored), std::nullopt) << what;
}

TEST_F(PasswordCipherTest, BadPaddingGivesNothing) {
    // Single blocks encrypted without padding, so their last bytes are what
    // the decryption finds where the padding should be.
    for (const std::string& block :
         {std::string("1234567\0", 8), std::string("1234567\x09"), std::string("12345\x01\x02\x03"),
          std::string("1234567\xFF")}) {
        SCOPED_TRACE(toHex(block));
        // -nopad encrypts the block as is, so decryption finds last bytes that no padding can
        // have. These are 0, 9 (more than a block), 3 with 01 02 before it, and 0xFF.
        const auto encrypted = opensslEnc(block, {"-nopad"});
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ(PasswordCipher::decrypt(toHex(*encrypted)), std::nullopt);
    }
}

TEST_F(PasswordCipherTest, LeavesTheProcessWideOpensslContextAlone) {
    // Records whether the default library context had the legacy provider before encrypt, so the
    // check below can see whether encrypt loaded it there.
    const bool legacyBefore = OSSL_PROVIDER_available(nullptr, "legacy") == 1;
    ASSERT_FALSE(PasswordCipher::encrypt("secret").empty());
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy") == 1, legacyBefore);
    // When legacy was absent before, RC2 must still not be fetchable from the default context,
    // even though encrypt succeeded.
    if (!legacyBefore) {
        EVP_CIPHER* rc2 = EVP_CIPHER_fetch(nullptr, "RC2-64-CBC", nullptr);
        EXPECT_EQ(rc2, nullptr);
        EVP_CIPHER_free(rc2);
        // The failed fetch leaves an error on this thread's OpenSSL error queue. Clearing it keeps
        // later tests from finding it.
        ERR_clear_error();
    }
}

TEST_F(PasswordCipherTest, ConcurrentFirstUseWorksOnEveryThread) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([t, &failures] {
            const std::string clear = "thread " + std::to_string(t) + " \xE9";
            for (int round = 0; round < 50; ++round)
                if (PasswordCipher::decrypt(PasswordCipher::encrypt(clear)) != clear) ++failures[t];
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

} // namespace
} // namespace calvetor::capture
