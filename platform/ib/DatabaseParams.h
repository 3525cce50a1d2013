#pragma once
// The name=value parameter list of a database or transaction component ("user_name=...",
// "password=...", "lc_ctype=..."). Names are looked up with letter case ignored; a line without
// "=" is a bare keyword (transaction parameters such as "read_committed").
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

class TDatabaseParams {
public:
    TDatabaseParams() = default;
    TDatabaseParams(std::initializer_list<std::string> lines) : FLines(lines) {}

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
    void Clear() { FLines.clear(); }
    void Add(std::string line) { FLines.push_back(std::move(line)); }

    // Index of the first line whose name (the text before "=", or the whole line) matches; -1 if none.
    int IndexOfName(std::string_view name) const;
    // Value of the first line of that name; empty when there is none.
    std::string Values(std::string_view name) const;
    // Replaces the value of the first line of that name, or appends "name=value".
    void SetValue(std::string_view name, std::string_view value);

    // The lines joined by CR LF, as the platform's Text gives them.
    std::string Text() const;

    auto begin() const { return FLines.begin(); }
    auto end() const { return FLines.end(); }

private:
    std::vector<std::string> FLines;
};

} // namespace kalvo
