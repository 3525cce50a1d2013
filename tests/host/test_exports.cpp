// The library as a host sees it: loaded with dlopen, reached only through its exports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <set>
#include <string>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "tests/host/HostTestSupport.h"

namespace kalvo::hosttest {
namespace {

// Runs nm on the library and keeps the text after the last space of each output line, so
// "0000000000001130 T CallProc" becomes "CallProc". The set drops duplicates and makes the order
// nm prints in irrelevant. If the pipe cannot be opened the set is empty, which fails the
// comparison with the expected names instead of passing unnoticed.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = std::string(KALVO_NM) + " -D --defined-only " + library;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto space = text.find_last_of(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

// Compares whole sets, so a missing export and an additional one both fail. A helper that leaks
// out of the library with default visibility is caught here.
TEST(HostExports, LibraryExportsTheSixEntryPointsAndTheWideStringAllocatorOnly) {
    const std::set<std::string> expected = {"CallProc",   "Description", "Category",       "CategoryIcon",
                                            "SelectIcon", "NewPosition", "SysAllocString", "SysFreeString"};
    EXPECT_EQ(DefinedDynamicSymbols(TKalvoLibrary::Path()), expected);
}

// The conversion stops at the first zero unit and ignores the length prefix; that is why the tests
// check the prefix separately. Null reads as empty text.
std::u16string WideText(BSTR value) { return value ? std::u16string(value) : std::u16string(); }

// Reads the byte count stored in the four bytes just before the first character. The value must
// not be null, since the read starts at its address minus 4. The count is in bytes, not
// characters, and leaves out the terminator.
std::uint32_t PrefixedByteLength(BSTR value) {
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<const unsigned char*>(value) - 4, 4);
    return length;
}

TEST(HostExports, DescriptionAndCategoryHandOverWideStringsWithTheirLengthPrefix) {
    const TKalvoLibrary& kalvo = TKalvoLibrary::Get();
    struct TCase {
        const char* Name;
        TKalvoLibrary::TWideResult Function;
        std::u16string Text;
    } cases[] = {
        {"Description", kalvo.Description, u"Estoque de Produtos"},
        {"Category", kalvo.Category, u"Dire\u00e7\u00e3o"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Must start as null: the function releases whatever string the variable already holds, so
        // an uninitialised pointer would be freed as if it were one.
        BSTR value = nullptr;
        c.Function(&value);
        // Stops the test here on null, because the prefix and terminator checks below dereference
        // the pointer.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(WideText(value), c.Text);
        // Two bytes per UTF-16 unit: "Estoque de Produtos" has 19 units, so its prefix must be 38;
        // "Direção" has 7, so 14.
        EXPECT_EQ(PrefixedByteLength(value), c.Text.size() * 2);
        EXPECT_EQ(value[c.Text.size()], 0);
        kalvo.SysFreeString(value);
    }
}

TEST(HostExports, DescriptionReleasesTheStringItsVariableHeld) {
#if defined(__SANITIZE_ADDRESS__)
    // Heap growth is the only evidence of a leak in this test, so without meaningful allocator
    // figures there is nothing to measure.
    GTEST_SKIP() << "the allocator's figures are the sanitizer's under AddressSanitizer";
#else
    const TKalvoLibrary& kalvo = TKalvoLibrary::Get();
    BSTR value = kalvo.SysAllocString(u"texto anterior do hospedeiro");
    kalvo.Description(&value);
    // This first call also gets one-time allocations out of the way before the baseline is taken.
    EXPECT_EQ(WideText(value), u"Estoque de Produtos");
    // A string left behind on every call would grow the heap by some 40 bytes a call.
    const std::size_t before = mallinfo2().uordblks;
    // Each call receives the string the previous one left in the variable. At 40 bytes a string,
    // 40000 calls that failed to release it would add about 1.6 MB, far above the 16 KiB allowed
    // below.
    for (int call = 0; call < 20000; ++call) {
        kalvo.Description(&value);
        kalvo.Category(&value);
    }
    const std::size_t after = mallinfo2().uordblks;
    // Both figures are unsigned, so a heap that shrank would wrap to a huge difference; the
    // condition turns that case into 0.
    EXPECT_LT(after > before ? after - before : 0, 16u * 1024);
    EXPECT_EQ(WideText(value), u"Dire\u00e7\u00e3o");
    kalvo.SysFreeString(value);
#endif
}

TEST(HostExports, IconNumbers) {
    EXPECT_EQ(TKalvoLibrary::Get().CategoryIcon(), 14);
    EXPECT_EQ(TKalvoLibrary::Get().SelectIcon(), 23);
}

TEST(HostExports, SysAllocStringCopiesUpToTheTerminatorAndNullGivesNull) {
    const TKalvoLibrary& kalvo = TKalvoLibrary::Get();
    BSTR value = kalvo.SysAllocString(u"a\u00e7b");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(WideText(value), u"a\u00e7b");
    EXPECT_EQ(PrefixedByteLength(value), 6u);
    kalvo.SysFreeString(value);
    // Null in gives null out, not an empty string, and releasing null must be harmless.
    EXPECT_EQ(kalvo.SysAllocString(nullptr), nullptr);
    kalvo.SysFreeString(nullptr);
}

// In a fresh process: no screen has been made, so there is nothing to move and no Qt to start.
TEST(HostExportsDeathTest, NewPositionBeforeCallProcDoesNothing) {
    // The threadsafe style runs the test binary again for the child, so a screen or Qt application
    // made by an earlier test cannot influence the result.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TKalvoLibrary::Get().NewPosition();
            TKalvoLibrary::Get().NewPosition();
            std::exit(QCoreApplication::instance() == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(__x86_64__)
// A Pascal host unmasks floating-point exceptions; the module's work must neither trap nor change
// the host's control words.
TEST(HostExports, EntryPointsKeepTheHostsFloatingPointControlWords) {
    const TKalvoLibrary& kalvo = TKalvoLibrary::Get();
    std::uint16_t savedX87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(savedX87));
    const unsigned savedMxcsr = _mm_getcsr();

    // In the x87 control word a set mask bit suppresses its exception. The low byte 0x72 leaves
    // bits 0, 2 and 3 clear: invalid, zero-divide and overflow.
    const std::uint16_t hostX87 = 0x1372;             // a Pascal host's: zero-divide, overflow, invalid unmasked
    const unsigned hostMxcsr = savedMxcsr & ~0x0D00u; // the same three unmasked for SSE
    std::uint16_t afterX87 = 0;
    unsigned afterMxcsr = 0;
    BSTR value = nullptr;
    __asm__ volatile("fldcw %0" : : "m"(hostX87));
    _mm_setcsr(hostMxcsr);
    // Only the two library calls and the captures run under the host's words, so a change seen
    // afterwards can only come from the library.
    kalvo.Description(&value);
    kalvo.NewPosition();
    __asm__ volatile("fnstcw %0" : "=m"(afterX87));
    afterMxcsr = _mm_getcsr();
    // The test's own words go back before the assertions, so that GoogleTest does not run with
    // exceptions unmasked.
    __asm__ volatile("fldcw %0" : : "m"(savedX87));
    _mm_setcsr(savedMxcsr);

    EXPECT_EQ(afterX87, hostX87);
    // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic may set; only
    // the control bits above them are compared.
    EXPECT_EQ(afterMxcsr & 0xFFC0u, hostMxcsr & 0xFFC0u);
    kalvo.SysFreeString(value);
}
#endif

} // namespace
} // namespace kalvo::hosttest
