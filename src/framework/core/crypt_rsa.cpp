// Raw RSA over one key that is built up part by part (modulus and public exponent, then the private
// exponent and the primes). OpenSSL's low-level RSA object allows exactly that; the provider interface
// that replaces it wants the whole key at once, so the older calls are used on purpose.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

BIGNUM* fromDecimal(const std::string& digits)
{
    BIGNUM* number = nullptr;
    BN_dec2bn(&number, digits.c_str());
    return number;
}

std::string toDecimal(const BIGNUM* number)
{
    char* digits = BN_bn2dec(number);
    if(!digits)
        return {};
    std::string text = digits;
    OPENSSL_free(digits);
    return text;
}

}

Crypt::Crypt() : m_rsa(RSA_new()) {}

Crypt::~Crypt()
{
    RSA_free(m_rsa);
}

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    BIGNUM* modulus = fromDecimal(n);
    BIGNUM* exponent = fromDecimal(e);
    // On success the key owns them; on failure they are still ours.
    if(RSA_set0_key(m_rsa, modulus, exponent, nullptr) != 1) {
        BN_free(modulus);
        BN_free(exponent);
    }
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    BIGNUM* exponent = fromDecimal(d);
    if(RSA_set0_key(m_rsa, nullptr, nullptr, exponent) != 1)
        BN_free(exponent);
    BIGNUM* first = fromDecimal(p);
    BIGNUM* second = fromDecimal(q);
    if(RSA_set0_factors(m_rsa, first, second) != 1) {
        BN_free(first);
        BN_free(second);
    }
}

bool Crypt::rsaCheckKey()
{
    // Drop errors left by earlier calls, so the one logged is this check's.
    ERR_clear_error();
    if(RSA_check_key(m_rsa) != 1) {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        g_logger.error(stdext::format("RSA check failed - %s", ERR_error_string(ERR_get_error(), nullptr)));
        return false;
    }
    // The CRT values let private operations run on the primes.
    const BIGNUM* p = nullptr;
    const BIGNUM* q = nullptr;
    const BIGNUM* d = nullptr;
    RSA_get0_factors(m_rsa, &p, &q);
    RSA_get0_key(m_rsa, nullptr, nullptr, &d);
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> less(BN_new(), BN_free);
    BIGNUM* dmp1 = BN_new();
    BIGNUM* dmq1 = BN_new();
    BIGNUM* iqmp = BN_new();
    const bool computed = context && less && dmp1 && dmq1 && iqmp && BN_sub(less.get(), p, BN_value_one()) &&
                          BN_mod(dmp1, d, less.get(), context.get()) && BN_sub(less.get(), q, BN_value_one()) &&
                          BN_mod(dmq1, d, less.get(), context.get()) &&
                          BN_mod_inverse(iqmp, q, p, context.get()) != nullptr;
    if(!computed || RSA_set0_crt_params(m_rsa, dmp1, dmq1, iqmp) != 1) {
        BN_free(dmp1);
        BN_free(dmq1);
        BN_free(iqmp);
    }
    return true;
}

bool Crypt::rsaEncrypt(uint8_t* buffer, int length)
{
    // Without a key the size is 0, and OpenSSL must never see an empty key.
    if(length <= 0 || length != rsaGetSize())
        return false;
    return RSA_public_encrypt(length, buffer, buffer, m_rsa, RSA_NO_PADDING) != -1;
}

bool Crypt::rsaDecrypt(uint8_t* buffer, int length)
{
    if(length <= 0 || length != rsaGetSize())
        return false;
    return RSA_private_decrypt(length, buffer, buffer, m_rsa, RSA_NO_PADDING) != -1;
}

int Crypt::rsaGetSize()
{
    // Without a modulus there is no size (and OpenSSL would read through a null pointer).
    const BIGNUM* modulus = nullptr;
    RSA_get0_key(m_rsa, &modulus, nullptr, nullptr);
    return modulus ? RSA_size(m_rsa) : 0;
}

void Crypt::rsaGenerateKey(int bits, int e)
{
    const std::unique_ptr<RSA, decltype(&RSA_free)> key(RSA_new(), RSA_free);
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);
    if(!key || !exponent || BN_set_word(exponent.get(), static_cast<BN_ULONG>(e)) != 1 ||
       RSA_generate_key_ex(key.get(), bits, exponent.get(), nullptr) != 1) {
        g_logger.error(stdext::format("unable to generate a %d bits RSA key", bits));
        return;
    }
    const BIGNUM* n = nullptr;
    const BIGNUM* publicExponent = nullptr;
    const BIGNUM* d = nullptr;
    const BIGNUM* p = nullptr;
    const BIGNUM* q = nullptr;
    RSA_get0_key(key.get(), &n, &publicExponent, &d);
    RSA_get0_factors(key.get(), &p, &q);
    g_logger.info(stdext::format("%d bits (%d bytes) RSA key generated", bits, bits / 8));
    // The private parts never reach the log, only their sizes.
    g_logger.info(stdext::format("p: %d bits", BN_num_bits(p)));
    g_logger.info(stdext::format("q: %d bits", BN_num_bits(q)));
    g_logger.info(stdext::format("d: %d bits", BN_num_bits(d)));
    g_logger.info("n = " + toDecimal(n));
    g_logger.info("e = " + toDecimal(publicExponent));
}
