#pragma once
// Salted, slow password hashes for the users file: "pbkdf2-sha256$ITERATIONS$SALT$HASH", salt and hash
// in base64. The iteration count travels with the hash, so raising the default later keeps old lines valid.
#include <string>
#include <string_view>

namespace kalvo {

inline constexpr int DefaultPasswordIterations = 600000;
// Bounds a hostile or mistyped users file cannot push the verification past.
inline constexpr int MinPasswordIterations = 1000;
inline constexpr int MaxPasswordIterations = 10000000;

// Raises Exception when the random source fails.
std::string HashPassword(std::string_view password, int iterations = DefaultPasswordIterations);

// True when the hash has the form above and was made from this password. Constant time in the password.
bool VerifyPassword(std::string_view password, std::string_view hash);

// True when the text has the form above (iterations within bounds, salt and hash decodable).
bool IsWellFormedPasswordHash(std::string_view hash);

// Burns the same time as a real check, so an unknown user name answers as slowly as a wrong password.
void VerifyPasswordDummy(std::string_view password);

} // namespace kalvo
