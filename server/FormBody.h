#pragma once
// The form bodies the module posts: name=value pairs joined by "&" (often with a trailing "&"), each
// value in code page 1252 with '+' for a blank and %XX for every other byte that is not a letter or digit.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo {

class TFormFields {
public:
    // Never throws on malformed input: a stray '%' stays as it is, a pair without '=' has an empty value.
    static TFormFields Parse(std::string_view body);

    // The first field of that name (exact match), converted to UTF-8; nullopt when absent.
    std::optional<std::string> Find(std::string_view name) const;
    std::string Value(std::string_view name) const; // empty when absent
    std::size_t Count() const { return FFields.size(); }

private:
    std::vector<std::pair<std::string, std::string>> FFields; // UTF-8 names and values
};

// Undoes the form encoding of one name or value, giving its raw (code page 1252) bytes.
std::string FormDecode(std::string_view encoded);

} // namespace kalvo
