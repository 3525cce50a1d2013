#pragma once
// The module library as the ERP loads it: by path, its six exports looked up by name, texts handed
// over as the host's reference-counted single-byte strings, wide-string results freed with the
// allocator the module exports.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvo {

// A host string: reference count, byte length, code page 1252 text, zero. Text() is what the host
// passes: the first character, or null for the empty text, as the ERP's strings are.
class THostString {
public:
    explicit THostString(const QString& text);
    const char* Text() const { return FBytes.size() > 9 ? FBytes.data() + 8 : nullptr; }

private:
    std::vector<char> FBytes;
};

class TModuleLibrary {
public:
    // Loads the library and looks up its exports; raises std::runtime_error when one is missing.
    explicit TModuleLibrary(const std::string& path);
    ~TModuleLibrary();
    TModuleLibrary(const TModuleLibrary&) = delete;
    TModuleLibrary& operator=(const TModuleLibrary&) = delete;

    QString Description() const;
    QString Category() const;
    int CategoryIcon() const { return FCategoryIcon(); }
    int SelectIcon() const { return FSelectIcon(); }
    void CallProc(const QString& caption, std::uintptr_t parentWindow, std::int32_t token, const QString& database,
                  const QString& user, const QString& password) const;
    void NewPosition() const { FNewPosition(); }

private:
    using TWideChar = char16_t;
    using TWideResult = void (*)(TWideChar**);
    QString WideResult(TWideResult function) const;

    void* FHandle = nullptr;
    void (*FCallProc)(const char*, std::intptr_t, std::int32_t, std::int32_t, const char*, const char*, const char*,
                      const char*) = nullptr;
    TWideResult FDescription = nullptr;
    TWideResult FCategory = nullptr;
    std::int32_t (*FCategoryIcon)() = nullptr;
    std::int32_t (*FSelectIcon)() = nullptr;
    void (*FNewPosition)() = nullptr;
    void (*FSysFreeString)(TWideChar*) = nullptr;
};

} // namespace kalvo
