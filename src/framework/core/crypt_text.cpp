// The machine-bound keys, the text encryption that Lua modules use for secrets kept in settings, the
// machine identifier, and the per-user secret behind the text key.

#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/platform/platform.h>
#include <framework/util/stdext/math.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A text of the current form is Base64 of: the version byte, the nonce, the cipher text, the tag. Texts of
// the original form carry no version byte; the tag tells the two apart, because an original text does not
// authenticate under the AES key.
constexpr uint8_t TextFormVersion = 2;
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;
constexpr std::size_t SealedOverhead = 1 + NonceSize + TagSize;
constexpr std::size_t ChecksumSize = 4;

const char* const SecretFileName = "secret.key";
const std::string TextKeyPurpose = "korin text encryption key";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The home folder with a trailing separator: $HOME, else the account's entry.
std::string homeDir()
{
    std::string home;
    if(const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if(const passwd* entry = getpwuid(getuid()))
        home = entry->pw_dir;
    if(!home.empty() && home.back() != '/')
        home += '/';
    return home;
}

// Boost.UUID's hash of an identifier (the form it has from Boost 1.86 on), kept here so that the key does
// not change with the Boost version: the four little-endian 32-bit words, each added and then mixed.
uint64_t uuidHash(const boost::uuids::uuid& id)
{
    uint64_t hash = 0;
    for(std::size_t word = 0; word < 4; ++word) {
        uint32_t value = 0;
        for(std::size_t i = 0; i < 4; ++i)
            value |= uint32_t(id.data[4 * word + i]) << (8 * i);
        hash += value;
        hash *= 0xD96AAA55;
        hash ^= hash >> 16;
    }
    hash *= 0x7DF954AB;
    hash ^= hash >> 16;
    return hash;
}

uint32_t checksum(const std::string& text)
{
    return stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string sealText(const std::array<uint8_t, 32>& key, const std::string& text)
{
    std::string sealed(SealedOverhead + text.size(), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(sealed.data());
    bytes[0] = TextFormVersion;
    uint8_t* nonce = bytes + 1;
    uint8_t* body = nonce + NonceSize;
    uint8_t* tag = body + text.size();
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The version byte is authenticated too, so it cannot be swapped.
    if(RAND_bytes(nonce, NonceSize) != 1 || !context ||
       EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
       EVP_EncryptUpdate(context.get(), nullptr, &length, bytes, 1) != 1 ||
       EVP_EncryptUpdate(context.get(), body, &length, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int>(text.size())) != 1 ||
       EVP_EncryptFinal_ex(context.get(), body + length, &length) != 1 ||
       EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1)
        return {};
    return sealed;
}

std::optional<std::string> openText(const std::array<uint8_t, 32>& key, const std::string& sealed)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(sealed.data());
    const uint8_t* nonce = bytes + 1;
    const uint8_t* body = nonce + NonceSize;
    const std::size_t bodySize = sealed.size() - SealedOverhead;
    std::array<uint8_t, TagSize> tag;
    std::copy_n(body + bodySize, TagSize, tag.begin());
    std::string text(bodySize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(text.data());
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    if(!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
       EVP_DecryptUpdate(context.get(), nullptr, &length, bytes, 1) != 1 ||
       EVP_DecryptUpdate(context.get(), out, &length, body, static_cast<int>(bodySize)) != 1 ||
       EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1 ||
       EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
        return std::nullopt;
    return text;
}

// HKDF-SHA-256 to a 32-byte key.
std::optional<std::array<uint8_t, 32>> deriveKey(const std::string& material, const std::string& purpose)
{
    const std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if(!kdf)
        return std::nullopt;
    const std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                            EVP_KDF_CTX_free);
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(material.data()), material.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(purpose.data()), purpose.size()),
        OSSL_PARAM_construct_end(),
    };
    std::array<uint8_t, 32> key;
    if(!context || EVP_KDF_derive(context.get(), key.data(), key.size(), parameters) != 1)
        return std::nullopt;
    return key;
}

// The secret when the file holds exactly one; a file others may read is closed to them first.
std::optional<std::array<uint8_t, 32>> readSecret(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if(fd < 0)
        return std::nullopt;
    std::array<uint8_t, 32> secret;
    struct stat status {};
    const bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_size == static_cast<off_t>(secret.size()) &&
                    read(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    if(ok && (status.st_mode & (S_IRWXG | S_IRWXO)))
        fchmod(fd, S_IRUSR | S_IWUSR);
    close(fd);
    if(!ok)
        return std::nullopt;
    return secret;
}

// Writes a new secret beside the final name and links it into place, so a reader never sees half a file
// and two processes starting at once end up sharing the first one's secret.
std::optional<std::array<uint8_t, 32>> createSecret(const std::string& path)
{
    std::array<uint8_t, 32> secret;
    if(RAND_bytes(secret.data(), secret.size()) != 1)
        return std::nullopt;
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if(fd < 0)
        return std::nullopt;
    const bool written =
        write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && fsync(fd) == 0;
    close(fd);
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if(linked)
        return secret;
    if(written && linkError == EEXIST)
        return readSecret(path);
    return std::nullopt;
}

}

boost::uuids::uuid Crypt::keyNamespace(bool useMachineUUID) const
{
    return useMachineUUID ? m_machineUUID : boost::uuids::nil_uuid();
}

std::string Crypt::machineFacts() const
{
    return m_compactName + g_platform.getCPUName() + g_platform.getOSName() + homeDir();
}

std::string Crypt::getCryptKey(bool useMachineUUID)
{
    const boost::uuids::uuid id = boost::uuids::name_generator_sha1(keyNamespace(useMachineUUID))(machineFacts());
    const uint64_t hash = uuidHash(id);
    std::string key(8, '\0');
    for(std::size_t i = 0; i < key.size(); ++i)
        key[i] = char(hash >> (8 * i));
    return key;
}

std::string Crypt::_encrypt(const std::string& text, bool useMachineUUID)
{
    const auto key = textKey(useMachineUUID, true);
    const std::string sealed = key ? sealText(*key, text) : std::string();
    if(sealed.empty()) {
        const std::string writeDir = g_resources.getWriteDir();
        g_logger.error(writeDir.empty() ? "unable to encrypt text: no write directory for the user secret"
                                        : "unable to encrypt text: no user secret in '" + writeDir + "'");
        return {};
    }
    return base64Encode(sealed);
}

std::string Crypt::_decrypt(const std::string& text, bool useMachineUUID)
{
    const std::string bytes = base64Decode(text);
    if(bytes.size() >= SealedOverhead && uint8_t(bytes[0]) == TextFormVersion) {
        if(const auto key = textKey(useMachineUUID, false))
            if(auto plain = openText(*key, bytes))
                return *plain;
    }
    return legacyDecrypt(bytes, useMachineUUID);
}

// The original form: the text's Adler-32 (little-endian) and the text, XORed with the 8-byte key.
std::string Crypt::legacyEncrypt(const std::string& text, bool useMachineUUID)
{
    const uint32_t sum = checksum(text);
    std::string bytes;
    for(std::size_t i = 0; i < ChecksumSize; ++i)
        bytes += char(sum >> (8 * i));
    bytes += text;
    return base64Encode(xorCrypt(bytes, getCryptKey(useMachineUUID)));
}

std::string Crypt::legacyDecrypt(const std::string& bytes, bool useMachineUUID)
{
    const std::string plain = xorCrypt(bytes, getCryptKey(useMachineUUID));
    if(plain.size() < ChecksumSize)
        return {};
    uint32_t stored = 0;
    for(std::size_t i = 0; i < ChecksumSize; ++i)
        stored |= uint32_t(uint8_t(plain[i])) << (8 * i);
    std::string text = plain.substr(ChecksumSize);
    return checksum(text) == stored ? text : std::string();
}

// The identifier keeps the original text form: the text must be the same on every call, so that a caller
// can keep it and hand it back in a later run.
std::string Crypt::getMachineUUID()
{
    if(m_machineUUID.is_nil())
        m_machineUUID = boost::uuids::random_generator()();
    return legacyEncrypt(std::string(m_machineUUID.begin(), m_machineUUID.end()), false);
}

bool Crypt::setMachineUUID(const std::string& text)
{
    if(text.empty())
        return false;
    const std::string bytes = _decrypt(text, false);
    if(bytes.size() != m_machineUUID.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), m_machineUUID.begin());
    return true;
}

std::optional<Crypt::TextKey> Crypt::textKey(bool useMachineUUID, bool create)
{
    const auto secret = userSecret(create);
    if(!secret)
        return std::nullopt;
    const boost::uuids::uuid space = keyNamespace(useMachineUUID);
    std::string material(secret->begin(), secret->end());
    material.append(space.begin(), space.end());
    material += machineFacts();
    return deriveKey(material, TextKeyPurpose);
}

std::optional<Crypt::TextKey> Crypt::userSecret(bool create)
{
    const std::string writeDir = g_resources.getWriteDir();
    if(writeDir.empty())
        return std::nullopt;
    if(writeDir == m_secretDir)
        return m_secret;
    const std::string path = (std::filesystem::path(writeDir) / SecretFileName).string();
    auto secret = readSecret(path);
    if(!secret && create)
        secret = createSecret(path);
    if(secret) {
        m_secretDir = writeDir;
        m_secret = *secret;
    }
    return secret;
}
