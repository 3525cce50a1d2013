// The error log on Windows, under Wine: two writers appending at once leave every entry whole, in code
// page 1252, with the file's "=" header on exactly one of them.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "platform/app/FormatSettings.h"
#include "screen/ErrorLog.h"

namespace kalvo {
namespace {

std::string TempFolder() {
    char base[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, base);
    const std::string folder = std::string(base) + "kalvo-errorlog-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

TEST(WindowsErrorLog, ConcurrentWritersLeaveWholeCodePage1252Entries) {
    const std::string path = TempFolder() + "\\KRVError.log";
    DeleteFileA(path.c_str());
    const TFormatSettings fs = TFormatSettings::FromUserLocale();
    constexpr int PerWriter = 200;
    auto entryOf = [](int writer, int i) {
        // Accented texts: the file must hold their code page 1252 bytes, one byte per letter.
        return TErrorLogEntry{"Operação inválida nº " + std::to_string(writer) + "-" + std::to_string(i),
                              "EDatabaseError", "Estoque de Produtos", "Grade", TDateTime{46000.5}};
    };
    std::vector<std::thread> writers;
    std::vector<int> failures(2, 0);
    for (int writer = 0; writer < 2; ++writer)
        writers.emplace_back([&, writer] {
            for (int i = 0; i < PerWriter; ++i)
                if (!AppendErrorLog(path, entryOf(writer, i), fs)) ++failures[writer];
        });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0}));

    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // Whole entries only: the file is exactly the entries' bytes, each once, the first one with the
    // header that creates the file.
    std::size_t total = 0;
    int creating = 0;
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < PerWriter; ++i) {
            const std::string appended = Utf8ToCp1252(FormatErrorLogEntry(entryOf(writer, i), false, fs));
            const std::string created = Utf8ToCp1252(FormatErrorLogEntry(entryOf(writer, i), true, fs));
            if (bytes.rfind(created, 0) == 0) {
                ++creating;
                total += created.size();
            } else {
                EXPECT_NE(bytes.find(appended), std::string::npos) << writer << "-" << i;
                total += appended.size();
            }
        }
    EXPECT_EQ(creating, 1);
    EXPECT_EQ(bytes.size(), total);
    EXPECT_NE(bytes.find("Opera\xE7\xE3o inv\xE1lida n\xBA"), std::string::npos);
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "UTF-8 bytes in the log";
    DeleteFileA(path.c_str());
}

} // namespace
} // namespace kalvo
