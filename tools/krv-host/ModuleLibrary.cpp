/*
 * Opens a shared library, resolves its exported functions into typed pointers and forwards calls
 * to them. The constructor either resolves each one or throws, so the other methods call the
 * pointers without testing them. Texts go in as THostString buffers that live for one CallProc;
 * texts come out as UTF-16, which WideResult copies before handing the memory back to the library.
 */
#include "tools/krv-host/ModuleLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

#include "platform/app/CodePage1252.h"

namespace kalvo {

namespace {
template <typename T>
void Find(void* handle, const char* name, T& function) {
    function = reinterpret_cast<T>(dlsym(handle, name));
    if (!function) throw std::runtime_error(std::string("o módulo não exporta ") + name);
}
} // namespace

THostString::THostString(const QString& text) {
    const std::string bytes = Utf8ToCp1252(text.toStdString());
    const std::int32_t count = -1; // a literal's count: the module never frees the host's strings
    const auto length = static_cast<std::int32_t>(bytes.size());
    // Eight header bytes, the text and a zero: 7 characters take 16 bytes. Empty text takes 9, the
    // size for which Text() gives null.
    FBytes.assign(8 + bytes.size() + 1, '\0');
    std::memcpy(FBytes.data(), &count, 4);
    std::memcpy(FBytes.data() + 4, &length, 4);
    std::memcpy(FBytes.data() + 8, bytes.data(), bytes.size());
}

// RTLD_NOW makes an unresolved symbol fail here instead of in a later call.
TModuleLibrary::TModuleLibrary(const std::string& path) : FHandle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!FHandle) throw std::runtime_error(dlerror());
    try {
        Find(FHandle, "CallProc", FCallProc);
        Find(FHandle, "Description", FDescription);
        Find(FHandle, "Category", FCategory);
        Find(FHandle, "CategoryIcon", FCategoryIcon);
        Find(FHandle, "SelectIcon", FSelectIcon);
        Find(FHandle, "NewPosition", FNewPosition);
        Find(FHandle, "SysFreeString", FSysFreeString);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the handle is released here.
        dlclose(FHandle);
        throw;
    }
}

// The module's screens and Qt objects live as long as the program: the library stays loaded.
TModuleLibrary::~TModuleLibrary() = default;

QString TModuleLibrary::WideResult(TWideResult function) const {
    TWideChar* value = nullptr;
    function(&value);
    const QString text = value ? QString::fromUtf16(value) : QString();
    FSysFreeString(value);
    return text;
}

QString TModuleLibrary::Description() const { return WideResult(FDescription); }

QString TModuleLibrary::Category() const { return WideResult(FCategory); }

void TModuleLibrary::CallProc(const QString& caption, std::uintptr_t parentWindow, std::int32_t token,
                              const QString& database, const QString& user, const QString& password) const {
    // Named locals keep the buffers alive until FCallProc returns; the empty one passes null.
    const THostString hostCaption(caption), hostDatabase(database), hostUser(user), hostPassword(password),
        unused{QString()};
    FCallProc(hostCaption.Text(), static_cast<std::intptr_t>(parentWindow), token, 0, hostDatabase.Text(),
              hostUser.Text(), hostPassword.Text(), unused.Text());
}

} // namespace kalvo
