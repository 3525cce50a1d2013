/*
 * Makes and checks salted password hashes with OpenSSL's PBKDF2-HMAC-SHA256. Hashing draws a
 * random salt, derives the key and joins scheme, count, salt and key into one text. Checking takes
 * that text apart with ParseHash, derives again with the salt and count found there and compares
 * the two keys. The form check runs the same parser, so a text it accepts is one that
 * VerifyPassword can go on to derive from.
 */
#include "server/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

constexpr std::string_view Scheme = "pbkdf2-sha256";
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

using TBuffer = std::vector<unsigned char>;

std::string Base64Encode(const TBuffer& data) {
    // Four characters for each started group of three bytes: the 16 salt bytes give 4 * (18 / 3) =
    // 24, the 32 hash bytes 4 * (34 / 3) = 44.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<TBuffer> Base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 1024) return std::nullopt;
    // EVP_DecodeBlock skips white space around the text, which would upset the padding count
    // below, so other characters are refused first.
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                  c == '=';
        if (!ok) return std::nullopt;
    }
    TBuffer out(3 * text.size() / 4);
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding bytes as data; take them off again.
    std::size_t pad = 0;
    if (text.back() == '=') ++pad;
    // A 16-byte salt is 24 characters ending in "==": 18 bytes come back and two are taken off.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

struct TParsedHash {
    int Iterations = 0;
    TBuffer Salt;
    TBuffer Hash;
};

std::optional<TParsedHash> ParseHash(std::string_view text) {
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        std::size_t pos = text.find('$');
        if (pos == std::string_view::npos) return std::nullopt;
        parts[i] = text.substr(0, pos);
        text.remove_prefix(pos + 1);
    }
    parts[3] = text;
    if (parts[0] != Scheme || parts[3].find('$') != std::string_view::npos) return std::nullopt;
    TParsedHash parsed;
    auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.Iterations);
    // The number must fill its whole field, so "1000x" and an empty count are both refused.
    if (ec != std::errc{} || ptr != parts[1].data() + parts[1].size()) return std::nullopt;
    if (parsed.Iterations < MinPasswordIterations || parsed.Iterations > MaxPasswordIterations) return std::nullopt;
    auto salt = Base64Decode(parts[2]);
    auto hash = Base64Decode(parts[3]);
    // VerifyPassword reads HashBytes bytes from the stored hash, so a shorter one must not get
    // through.
    if (!salt || !hash || salt->size() < 8 || hash->size() != HashBytes) return std::nullopt;
    parsed.Salt = std::move(*salt);
    parsed.Hash = std::move(*hash);
    return parsed;
}

TBuffer Derive(std::string_view password, const TBuffer& salt, int iterations) {
    TBuffer out(HashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1) {
        throw Exception("PBKDF2 falhou");
    }
    return out;
}

} // namespace

std::string HashPassword(std::string_view password, int iterations) {
    if (iterations < MinPasswordIterations || iterations > MaxPasswordIterations) {
        throw Exception("número de iterações fora do intervalo");
    }
    TBuffer salt(SaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw Exception("sem bytes aleatórios para o sal");
    TBuffer hash = Derive(password, salt, iterations);
    return std::string(Scheme) + "$" + std::to_string(iterations) + "$" + Base64Encode(salt) + "$" + Base64Encode(hash);
}

bool VerifyPassword(std::string_view password, std::string_view hash) {
    auto parsed = ParseHash(hash);
    if (!parsed) return false;
    TBuffer derived = Derive(password, parsed->Salt, parsed->Iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(derived.data(), parsed->Hash.data(), HashBytes) == 0;
}

bool IsWellFormedPasswordHash(std::string_view hash) { return ParseHash(hash).has_value(); }

void VerifyPasswordDummy(std::string_view password) {
    // Salt length and count equal those HashPassword uses by default, and the work goes through
    // the same Derive.
    static const TBuffer salt(SaltBytes, 0x5a);
    (void)Derive(password, salt, DefaultPasswordIterations);
}

} // namespace kalvo
