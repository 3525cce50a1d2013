// The hive's text forms as the registry editors of Windows and Wine write them, and files of any
// shape read in time linear in their size.
#include <gtest/gtest.h>

#include <string>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegistryHive.h"

namespace kalvo {
namespace {

// UTF-16LE bytes of an ASCII or UTF-8 text, for fixtures.
std::string Utf16(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        char32_t cp = static_cast<unsigned char>(utf8[i]);
        if (cp >= 0xC0) { // two-byte sequences are all the fixtures hold
            cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        }
        out.push_back(static_cast<char>(cp & 0xFF));
        out.push_back(static_cast<char>(cp >> 8));
    }
    return out;
}

// A version 5 export, line by line as the editors write it: UTF-8 here, the fixture's UTF-16
// form is made from it. hex(2) and hex(7) hold UTF-16 text: "%TEMP%\krv" and "a", "é".
const std::string Version5 = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\KRV\\Config\\Geral \xC3\xA7]\r\n"
                             "\"URLBase\"=\"http://servidor/F\xC3\xA1"
                             "brica \\\"x\\\"\"\r\n"
                             "\"Porta\"=dword:00000c38\r\n"
                             "\"Pasta\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,6b,00,72,00,76,00,00,\\\r\n"
                             "  00\r\n"
                             "\"Lista\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
                             "\"Dados\"=hex:01,ff\r\n"
                             "\r\n";

void ExpectVersion5Values(const TRegistryHive& hive, const std::string& form) {
    const std::string key = "KRV\\Config\\Geral \xC3\xA7";
    ASSERT_TRUE(hive.KeyExists(key)) << form;
    // The hive holds text types as the code page bytes the platform's registry calls give.
    EXPECT_EQ(hive.FindValue(key, "URLBase")->Data, std::string("http://servidor/F\xE1"
                                                                "brica \"x\"\0",
                                                                28))
        << form;
    EXPECT_EQ(*hive.FindValue(key, "Porta"), TRegistryValue::Dword(3128)) << form;
    EXPECT_EQ(hive.FindValue(key, "Pasta")->Type, regExpandString) << form;
    EXPECT_EQ(hive.FindValue(key, "Pasta")->Data, std::string("%TEMP%\\krv\0", 11)) << form;
    EXPECT_EQ(hive.FindValue(key, "Lista")->Data, std::string("a\0\xE9\0\0", 5)) << form;
    EXPECT_EQ(hive.FindValue(key, "Dados")->Data, "\x01\xFF") << form;
}

TEST(RegistryHive, Version5FilesInUtf16AndUtf8ReadAndAreWrittenBackInTheirForm) {
    const struct {
        const char* Name;
        std::string Bytes;
        TRegistryHive::TForm Form;
    } cases[] = {
        {"UTF-16LE", "\xFF\xFE" + Utf16(Version5), TRegistryHive::TForm::Unicode5},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Version5, TRegistryHive::TForm::Utf8Version5},
        {"UTF-8", Version5, TRegistryHive::TForm::Utf8Version5},
    };
    for (const auto& c : cases) {
        const TRegistryHive hive = TRegistryHive::Parse(c.Bytes, "x.reg");
        ExpectVersion5Values(hive, c.Name);
        EXPECT_EQ(hive.Form(), c.Form) << c.Name;
        const std::string written = hive.Serialize();
        if (c.Form == TRegistryHive::TForm::Unicode5) {
            EXPECT_EQ(written, c.Bytes) << "byte for byte";
        } else {
            EXPECT_EQ(written, Version5);
        }
        EXPECT_TRUE(TRegistryHive::Parse(written, "y.reg") == hive) << c.Name;
    }
    // The same hive as REGEDIT4: code page text, hex(2) and hex(7) in code page bytes.
    TRegistryHive hive = TRegistryHive::Parse(Version5, "x.reg");
    hive.SetForm(TRegistryHive::TForm::Regedit4);
    const std::string old = hive.Serialize();
    EXPECT_EQ(old.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_NE(old.find("[HKEY_CURRENT_USER\\KRV\\Config\\Geral \xE7]"), std::string::npos) << old;
    EXPECT_NE(old.find("\"Lista\"=hex(7):61,00,e9,00,00\r\n"), std::string::npos) << old;
    EXPECT_TRUE(TRegistryHive::Parse(old, "z.reg") == TRegistryHive::Parse(Version5, "x.reg"));
}

TEST(RegistryHive, TextOutsideTheCodePageBecomesAQuestionMark) {
    const TRegistryHive hive = TRegistryHive::Parse("\xFF\xFE" +
                                                        Utf16("Windows Registry Editor Version 5.00\r\n"
                                                              "[HKEY_CURRENT_USER\\K]\r\n\"A\"=\"") +
                                                        std::string("\x3A\x04", 2) + Utf16("\"\r\n"),
                                                    "x.reg");
    EXPECT_EQ(hive.FindValue("K", "A")->Data, std::string("?\0", 2));
}

// Hostile shapes of about 400 KB: each must read (the test's time-out would catch a quadratic
// reader, which took minutes and gigabytes on a fifth of this) and survive a round trip.
TEST(RegistryHive, LargeFilesOfAnyShapeRead) {
    const std::size_t target = 400 * 1024;
    std::string deep = "REGEDIT4\r\n[HKEY_CURRENT_USER";
    while (deep.size() < target) deep += "\\a";
    deep += "]\r\n\"V\"=\"1\"\r\n";
    std::string wide = "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n";
    for (int i = 0; wide.size() < target; ++i) {
        wide += "\"v" + std::to_string(i) + "\"=\"x\"\r\n";
        if (i % 2 == 1) wide += "\"v" + std::to_string(i - 1) + "\"=-\r\n";
    }
    std::string many = "REGEDIT4\r\n";
    for (int i = 0; many.size() < target; ++i) many += "[HKEY_CURRENT_USER\\k" + std::to_string(i) + "\\s]\r\n";
    std::string deleted = "REGEDIT4\r\n";
    while (deleted.size() < target)
        deleted += "[HKEY_CURRENT_USER\\a\\a\\a\\a\\a\\a\\a\\a]\r\n[-HKEY_CURRENT_USER\\a]\r\n";
    for (const std::string* text : {&deep, &wide, &many, &deleted}) {
        const TRegistryHive hive = TRegistryHive::Parse(*text, "x.reg");
        const std::string written = hive.Serialize();
        EXPECT_LE(written.size(), text->size() * 11 / 10) << "written about as large as read";
        EXPECT_TRUE(TRegistryHive::Parse(written, "y.reg") == hive);
    }
    const TRegistryHive hive = TRegistryHive::Parse(deep, "x.reg");
    std::string path = "a";
    while (path.size() < 2000) path += "\\a";
    EXPECT_TRUE(hive.KeyExists(path));
    EXPECT_EQ(TRegistryHive::Parse(wide, "x.reg").FindValue("K", "v0"), nullptr);
    EXPECT_NE(TRegistryHive::Parse(wide, "x.reg").FindValue("K", "v1"), nullptr);
    EXPECT_EQ(TRegistryHive::Parse(deleted, "x.reg").KeyCount(), 0u);
}

} // namespace
} // namespace kalvo
