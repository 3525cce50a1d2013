// A 32-bit host for the real entry points (with a stand-in start-up): calls them as a Pascal host
// does, with its own x87 control word (exceptions unmasked), and checks host strings, wide-string
// results and their release, the control words, and the module's call back into SetLibOpen.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <oleauto.h>
// Calls all six exports of the loaded module through PascalCall and compares the results with a
// TBoundaryRecord that lives in the module and is reached by pointer. Control goes from main into
// the module and, during CallProc, back into SetLibOpen here, which leaves what it saw in two
// globals for main to check. The host's x87 control word is in force only around the calls checked
// for it; main puts the starting word back before its own checks run.
#define HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#include "tests/host/regcall/BoundaryRecord.h"
#include "tests/host/regcall/TestHost.h"

using namespace testhost;

namespace {
// Stays 0 when the module never calls back, which cannot pass for the 4711 that main sends.
std::int32_t TokenSeen = 0;
std::uint16_t X87InHost = 0;

// The no-wait form stores the word without first raising a pending unmasked exception, so reading
// it cannot itself trap.
std::uint16_t X87() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void SetX87(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// A host string: reference count, length, code page 1252 bytes, zero; the pointer is to the text.
struct THostString {
    // For "ANA" this makes 12 bytes: -1 at offset 0, 3 at offset 4, the text at 8 to 10 and the
    // zero at 11. A count of -1 marks a Pascal constant, which is neither counted nor freed.
    explicit THostString(const std::string& cp1252) : Bytes(8 + cp1252.size() + 1, '\0') {
        const std::int32_t count = -1, length = static_cast<std::int32_t>(cp1252.size());
        std::memcpy(Bytes.data(), &count, 4);
        std::memcpy(Bytes.data() + 4, &length, 4);
        std::memcpy(Bytes.data() + 8, cp1252.data(), cp1252.size());
    }
    // Valid only while this object lives and Bytes is not resized; the cast loses nothing because
    // pointers have 32 bits here.
    std::uint32_t Address() const {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Bytes.data() + 8));
    }
    std::vector<char> Bytes;
};

// The prefix counts bytes, not characters, and leaves out the final zero. The value must not be
// null, so callers test it first.
std::uint32_t ByteLength(const char16_t* value) {
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<const char*>(value) - 4, 4);
    return length;
}
} // namespace

// The host program's own export, called by the module with the token in EAX.
HOST_EXPORT __attribute__((regparm(1))) void SetLibOpen(std::int32_t token) {
    TokenSeen = token;
    X87InHost = X87();
}

int main(int argc, char** argv) {
    void* module = LoadModuleOfArguments(argc, argv);
    if (!module) return 2;
    auto* lastRecord = reinterpret_cast<TBoundaryRecord* (*)()>(Symbol(module, "LastBoundaryRecord"));
    if (!lastRecord) return 2;
    TBoundaryRecord* record = lastRecord();
#if defined(_WIN32)
    auto* allocString = +[](const char16_t* text) {
        return reinterpret_cast<char16_t*>(SysAllocString(reinterpret_cast<const OLECHAR*>(text)));
    };
#else
    // The variable passed to Description must hold a string from the allocator family that will
    // release it, hence the module's own export here.
    auto* allocString = reinterpret_cast<char16_t* (*)(const char16_t*)>(Symbol(module, "SysAllocString"));
    Check(allocString != nullptr && Symbol(module, "SysFreeString") != nullptr, "wide-string allocator exported");
    if (!allocString) return 1;
#endif

    const std::uint16_t hostWord = 0x1372; // a Pascal host's: invalid, zero-divide and overflow unmasked
    const std::uint16_t moduleWord = X87();
    std::uint32_t out[5] = {};

    const THostString caption("Dire\xE7\xE3o Loja"), database("C:\\Dados\\ESTOQUE.FDB"), user("ANA"),
        password("p\xE1ss");
    // The first three arguments travel in EAX, EDX and ECX, in that order.
    const std::uint32_t regs[3] = {caption.Address(), 0x00012345, 4711};
    // Arguments 4 to 8: ignored, database, user, password, ignored (null: the empty text).
    const std::uint32_t stack[5] = {0xDEADBEEF, database.Address(), user.Address(), password.Address(), 0};
    SetX87(hostWord);
    PascalCall(Symbol(module, "CallProc"), regs, stack, 5, 4, out);
    // Read before anything else runs, and only then is the starting word restored, so the checks
    // and printing below do not run with exceptions unmasked.
    const std::uint16_t afterCallProc = X87();
    SetX87(moduleWord);
    Check(record->CallProcCalls == 1, "CallProc reached the start-up");
    Check(std::string(record->Caption) == "Dire\xC3\xA7\xC3\xA3o Loja", "caption read as code page 1252 by its length");
    Check(std::string(record->Database) == "C:\\Dados\\ESTOQUE.FDB", "database name");
    Check(std::string(record->User) == "ANA", "user name");
    Check(std::string(record->Password) == "p\xC3\xA1ss", "password");
    Check(record->Parent == 0x00012345 && record->Token == 4711, "parent window and token");
    // All six mask bits must be set. The host's word has 0x32 there, so this fails if the module
    // merely keeps what it was given.
    Check((record->X87Inside & 0x3F) == 0x3F, "x87 exceptions masked inside the module");
    Check(record->SetLibOpenFound == 1 && TokenSeen == 4711, "SetLibOpen of the host program called with the token");
    Check(X87InHost == hostWord, "the host's own control word in force inside SetLibOpen");
    Check(afterCallProc == hostWord, "CallProc gives the host's control word back");
    // The callee pops its stack arguments: five of 4 bytes each.
    Check(out[0] == 20, "CallProc removes 20 bytes");

    // Starting with a text gives Description an old value to replace, not just an empty variable.
    char16_t* variable = allocString(u"antigo");
    const std::uint32_t address[3] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&variable)), 0, 0};
    SetX87(hostWord);
    PascalCall(Symbol(module, "Description"), address, nullptr, 0, 8, out);
    const std::uint16_t afterDescription = X87();
    SetX87(moduleWord);
    // 19 characters of 2 bytes give 38; checking the prefix as well as the text catches a string
    // allocated with the wrong length.
    Check(variable && std::u16string(variable) == u"Estoque de Produtos" && ByteLength(variable) == 38,
          "Description: a wide string of 19 characters");
    Check(afterDescription == hostWord, "Description gives the host's control word back");
    // The same variable goes in again, now holding Description's result.
    PascalCall(Symbol(module, "Category"), address, nullptr, 0, 12, out);
    Check(variable && std::u16string(variable) == u"Dire\u00e7\u00e3o" && ByteLength(variable) == 14,
          "Category: a wide string of 7 characters");

    const std::uint32_t none[3] = {0, 0, 0};
    PascalCall(Symbol(module, "NewPosition"), none, nullptr, 0, 0, out);
    Check(record->NewPositionCalls == 1, "NewPosition reached the start-up");
    PascalCall(Symbol(module, "CategoryIcon"), none, nullptr, 0, 4, out);
    Check(out[4] == 14, "CategoryIcon");
    PascalCall(Symbol(module, "SelectIcon"), none, nullptr, 0, 4, out);
    Check(out[4] == 23, "SelectIcon");

    std::printf("%d passed, %d failed\n", Passed, Failed);
    return Failed ? 1 : 0;
}
