#pragma once
// Keyed digests of secrets (HMAC-SHA256 under a random key made at start-up), so the pool and the
// credential cache can recognise a password again without holding it.
#include <string>
#include <string_view>

namespace kalvo {

class TSecretDigest {
public:
    TSecretDigest();                                   // draws a fresh key; Exception when the random source fails
    std::string Digest(std::string_view secret) const; // 32 raw bytes

private:
    unsigned char FKey[32];
};

} // namespace kalvo
