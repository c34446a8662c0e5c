#pragma once

#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct rsa_st;

// The program's cryptographic helpers: Base64, XOR, hexadecimal digests, random identifiers, the
// machine-bound text encryption with its machine identifier, raw RSA with one held key, and the cipher of
// the shipped resource files. No lock: the digests, Base64 and the resource cipher keep their state on the
// stack and may run on any thread; the machine identifier, the user secret and the RSA key belong to the
// logic thread and must not change while another thread uses them.
class Crypt {
public:
    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    // Standard alphabet with "=" padding and no line breaks. Decoding stops silently at the first "=" or
    // character outside the alphabet and returns what came before it.
    std::string base64Encode(const std::string& bytes);
    std::string base64Decode(const std::string& text);
    // Byte i is XORed with key byte i mod key length; an empty key changes nothing.
    std::string xorCrypt(const std::string& bytes, const std::string& key);

    // Hexadecimal digests of the text's bytes.
    std::string md5Encode(const std::string& text, bool upperCase);
    std::string sha1Encode(const std::string& text, bool upperCase);
    std::string sha256Encode(const std::string& text, bool upperCase);
    std::string sha512Encode(const std::string& text, bool upperCase);
    // Lower-case MD5 of a file on disk (not through the virtual file system); "" when it does not open.
    std::string md5_from_file(const std::string& path);

    // A random (version 4) identifier in the 36-character dashed form. Throws when the system's random
    // source fails.
    std::string genUUID();
    // The machine identifier, generated on first use, as a text that is the same on every call on this
    // machine and account; setMachineUUID restores it from such a text and refuses anything that is not one.
    std::string getMachineUUID();
    bool setMachineUUID(const std::string& text);

    // The application's compact name, one of the inputs of the machine-bound keys.
    void setCompactName(const std::string& compactName) { m_compactName = compactName; }

    // The 8-byte key of the original text form, bound to this machine and account and, when asked, to the
    // machine identifier.
    std::string getCryptKey(bool useMachineUUID);
    // Encrypts with AES-256-GCM under a key bound to this machine, account and the user's secret in the write
    // directory (created there on first use); "" with an error logged when no secret can be had. Decryption
    // also reads the original XOR form. A wrong key, tampering, or a text that is not Base64 give "".
    std::string _encrypt(const std::string& text, bool useMachineUUID);
    std::string _decrypt(const std::string& text, bool useMachineUUID);
    std::string encrypt(const std::string& text) { return _encrypt(text, true); }
    std::string decrypt(const std::string& text) { return _decrypt(text, true); }

    // Key parts are decimal digit strings. The private exponent is accepted only once the modulus and the
    // public exponent are set.
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    // Validates the key and completes it for private operations; logs why when it is not valid.
    bool rsaCheckKey();
    // Raw (unpadded) RSA in place; the buffer must be exactly rsaGetSize() bytes.
    bool rsaEncrypt(uint8_t* buffer, int length);
    bool rsaDecrypt(uint8_t* buffer, int length);
    // The modulus size in bytes.
    int rsaGetSize();
    // Generates and reports a key pair without installing it; only sizes and public parts are logged.
    void rsaGenerateKey(int bits, int e);

    // The resource cipher: AES-128-CFB under the build's key and initialisation vector. Decryption drops
    // the first 20 plain bytes and throws stdext::exception on an input shorter than that.
    std::string __decrypt(const std::string& bytes);
    std::string __encrypt(const std::string& bytes);

private:
    using TextKey = std::array<uint8_t, 32>;

    // The namespace and name from which the machine-bound keys are made.
    boost::uuids::uuid keyNamespace(bool useMachineUUID) const;
    std::string machineFacts() const;
    std::string legacyEncrypt(const std::string& text, bool useMachineUUID);
    std::string legacyDecrypt(const std::string& bytes, bool useMachineUUID);
    std::optional<TextKey> textKey(bool useMachineUUID, bool create);
    std::optional<TextKey> userSecret(bool create);

    boost::uuids::uuid m_machineUUID{};
    rsa_st* m_rsa;
    std::string m_compactName;
    // The secret of the write directory it was read from, kept to avoid a file read per call.
    std::string m_secretDir;
    TextKey m_secret{};
};

extern Crypt g_crypt;
