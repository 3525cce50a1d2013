/*
 * Computes an HMAC-SHA256 under a 32-byte key drawn at random in the constructor. Within one
 * object equal secrets give equal digests; digests from two objects have different keys and cannot
 * be compared.
 */
#include "server/SecretDigest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/app/Exceptions.h"

namespace kalvo {

TSecretDigest::TSecretDigest() {
    if (RAND_bytes(FKey, sizeof FKey) != 1) throw Exception("sem bytes aleatórios para a chave do resumo");
}

std::string TSecretDigest::Digest(std::string_view secret) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), FKey, sizeof FKey, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), out,
         &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

} // namespace kalvo
