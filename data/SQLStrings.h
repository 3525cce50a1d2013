#pragma once
// The query's SQL text as a list of lines with a change event, in the shape of the platform's
// string list: Text() ends every line with CR LF, and an update bracket turns any number of edits
// into one change notification when it closes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

class TSQLStrings {
public:
    TSQLStrings() = default;
    TSQLStrings(const TSQLStrings&) = delete;
    TSQLStrings& operator=(const TSQLStrings&) = delete;

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const { return FLines; }

    // Each edit notifies once (or once for the whole bracket).
    void Add(std::string line);
    void Put(int index, std::string line);
    void Clear();
    // Splits at CR LF, LF or CR; a final line break does not start another line.
    void SetText(std::string_view text);
    void Assign(const std::vector<std::string>& lines);

    // Every line followed by CR LF.
    std::string Text() const;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    std::function<void()> OnChange;

private:
    void Changed();

    std::vector<std::string> FLines;
    int FUpdateCount = 0;
};

} // namespace kalvo
