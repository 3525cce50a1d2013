// The screen's exception handler and "KRVError.log": what reaches the log and the user, the
// deadlock rule, the handler's lifetime, and writers in two processes at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "platform/app/Application.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "screen/ErrorLog.h"
#include "screen/UKalvo.h"
#include "tests/host/HostTestSupport.h"

// Throws exceptions through Application().Guard and compares what comes out: the bytes of the log
// file and the boxes caught by TRecordingDialogs. The ErrorHandler fixture points the shared
// application's ExeName into a fresh folder, where the log is then expected, and puts the shared
// state back after each test. A test calls NewScreen before raising, since that installs both the
// handler and the recorder. Two further tests leave the fixture out: one checks the formatter
// alone, the other starts two writer processes and parses the file they share.
extern char** environ;

namespace kalvo::hosttest {
namespace {

// Parentheses matter: with braces this would be a two-character string instead of 62 equals signs.
const std::string Equals(62, '=');
const std::string Dashes(62, '-');
const std::string AdministratorLine = "Para mais informações fale com o Administrador do Sistema";

// Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string, so the
// comparison fails instead of throwing.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The log as UTF-8 with each date and time replaced by "<agora>" (after checking there is one).
std::string ReadLog(const std::string& path) {
    const std::string text = Cp1252ToUtf8(ReadBytes(path));
    // A date line that does not start with a digit is left as it stands, and the comparison with
    // Entry then fails.
    static const std::regex dateLine("DATA/HORA\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.: [0-9][^\\r\\n]*\\r\\n");
    return std::regex_replace(text, dateLine, "DATA/HORA............: <agora>\r\n");
}

std::string Entry(bool first, const std::string& type, const std::string& message, const std::string& focus,
                  const std::string& module) {
    // The first entry opens with the equals line; later ones open with a blank line and the
    // dashes. Labels are filled with dots to 21 characters, for example 9 + 12 for DATA/HORA and
    // 15 + 6 for the focus line.
    std::string out = first ? Equals + "\r\n\r\n" : "\r\n" + Dashes + "\r\n\r\n";
    out += "DATA/HORA............: <agora>\r\n";
    out += "Tipo de Erro.........: " + type + "\r\n";
    out += "Descrição............: " + message + "\r\n";
    out += "Objeto com foco......: " + focus + "\r\n";
    out += "Módulo...............: " + module + "\r\n";
    out += "\r\n";
    return out;
}

class ErrorHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first, because Qt widgets cannot be created without a QApplication.
        EnsureQtApplication();
        FSavedExeName = Application().ExeName();
        Folder = NewTempFolder("hostdir");
        Application().SetExeName(Folder + "/krv-host");
        LogPath = Folder + "/KRVError.log";
    }
    void TearDown() override {
        // The screens go while the recorder is still installed, and before the shared application
        // gets its old settings back.
        Forms.clear();
        Application().OnException = nullptr;
        Application().SetExeName(FSavedExeName);
        Application().SetDialogs(std::make_unique<TStderrDialogs>());
    }

    // A screen as start-up makes it; the dialogs are recorded from here on.
    TFormPrincipal& NewScreen(const std::string& caption) {
        Forms.push_back(std::make_unique<TFormPrincipal>());
        Forms.back()->SetCaption(caption);
        auto dialogs = std::make_unique<TRecordingDialogs>();
        // The plain pointer is taken before the move gives ownership away. Another NewScreen
        // installs a new recorder, so Dialogs then shows only boxes from that point on.
        Dialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
        return *Forms.back();
    }

    // An exception escaping a handler of the screen, as the slot guard hands it on.
    template <typename TError>
    void Raise(const TError& error) {
        // The throw copies by the static type TError, so pass the exact class: through a base
        // reference the derived part, and its class name, would be lost.
        Application().Guard([&] { throw error; });
    }

    std::string Folder;
    std::string LogPath;
    TRecordingDialogs* Dialogs = nullptr;
    // Holding the screens by pointer keeps references from NewScreen valid when the vector grows.
    std::vector<std::unique_ptr<TFormPrincipal>> Forms;

private:
    std::string FSavedExeName;
};

TEST_F(ErrorHandler, FirstEntryCreatesTheLogWithTheEqualsLineAndLaterOnesAddTheDashLine) {
    NewScreen("Estoque Loja");
    Raise(EDatabaseError("Tabela PRODUTOS não encontrada"));
    EXPECT_EQ(ReadLog(LogPath), Entry(true, "EDatabaseError", "Tabela PRODUTOS não encontrada", "", "Estoque Loja"));

    Raise(EConvertError("'x' não é um valor válido"));
    // The whole file is compared again, so the second write must also leave the first entry
    // untouched.
    EXPECT_EQ(ReadLog(LogPath), Entry(true, "EDatabaseError", "Tabela PRODUTOS não encontrada", "", "Estoque Loja") +
                                    Entry(false, "EConvertError", "'x' não é um valor válido", "", "Estoque Loja"));
    // Single-byte text: the accents are one byte each in the file.
    EXPECT_NE(ReadBytes(LogPath).find("Descri\xE7\xE3o......"), std::string::npos);

    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    // The box separates the message from the administrator line with two bare CRs, unlike the CR
    // LF of the log.
    EXPECT_EQ(Dialogs->Shown[0].Text, "Tabela PRODUTOS não encontrada\r\r" + AdministratorLine);
    EXPECT_EQ(Dialogs->Shown[0].Caption, "Informação");
    EXPECT_EQ(Dialogs->Shown[0].Type, TMsgDlgType::mtInformation);
}

TEST_F(ErrorHandler, MultiLineMessageContinuesOnFurtherLinesOfTheLogAndTheBox) {
    NewScreen("Estoque Loja");
    const std::string message = "Falha na consulta\r\nSQL error code = -204\r\nTable unknown";
    Raise(EIBError(message, -204, 335544569));
    // The logged type is EIBInterBaseError although the C++ class is EIBError. The message keeps
    // its own line breaks, and its further lines carry no label.
    EXPECT_EQ(ReadLog(LogPath), Entry(true, "EIBInterBaseError", message, "", "Estoque Loja"));
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, message + "\r\r" + AdministratorLine);
}

TEST_F(ErrorHandler, FocusedControlAndClassNamesOfExceptionsFromOutsideTheModule) {
    TFormPrincipal& form = NewScreen("Estoque Loja");
    form.show();
    // Qt reports a focus widget only for the active window, so the form is shown and activated
    // before the focus is set, and the events are processed before the raise.
    QApplication::setActiveWindow(&form);
    form.Grade->setFocus();
    QCoreApplication::processEvents();
    Raise(std::runtime_error("sem memória de vídeo"));
    EXPECT_EQ(ReadLog(LogPath), Entry(true, "std::runtime_error", "sem memória de vídeo", "Grade", "Estoque Loja"));
}

TEST_F(ErrorHandler, DeadlockInLowerCaseReconnectsSilentlyAndOtherSpellingsAreReported) {
    TFormPrincipal& form = NewScreen("Estoque Loja");
    form.AIBKRV.DatabaseName = EmptyDatabase();
    form.AIBKRV.SetConnected(true);
    int disconnects = 0, connects = 0;
    // The hooks are set after the first connect, so the counters see only what the handler does.
    form.AIBKRV.AfterDisconnect = [&](TIBDatabase&) { ++disconnects; };
    form.AIBKRV.AfterConnect = [&](TIBDatabase&) { ++connects; };

    // The word stands on a line between others, so the rule has to find it inside the message, not
    // match the whole text.
    Raise(EIBError("lock conflict on no wait transaction\r\ndeadlock\r\nupdate conflicts", -913, 335544336));
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(form.AIBKRV.Connected());
    EXPECT_FALSE(std::filesystem::exists(LogPath));
    EXPECT_TRUE(Dialogs->Shown.empty());

    // The error codes are the same as above; only the spelling differs, so the text alone decides
    // which path is taken.
    for (const char* message : {"Deadlock", "DEADLOCK detected", "dead lock"}) {
        SCOPED_TRACE(message);
        const auto shown = Dialogs->Shown.size();
        Raise(EIBError(message, -913, 335544336));
        EXPECT_EQ(Dialogs->Shown.size(), shown + 1);
        EXPECT_NE(ReadLog(LogPath).find(std::string("Descrição............: ") + message + "\r\n"), std::string::npos);
    }
    // Still one: none of the three spellings caused a reconnect.
    EXPECT_EQ(disconnects, 1);
}

TEST_F(ErrorHandler, FailedReconnectAfterADeadlockGetsThePlatformsErrorBoxAndNoLogEntry) {
    TFormPrincipal& form = NewScreen("Estoque Loja");
    // This test deletes its database file, so it works on a copy and leaves the one from
    // EmptyDatabase alone.
    const std::string copy = NewTempFolder("gone") + "/copia.fdb";
    std::filesystem::copy_file(EmptyDatabase(), copy);
    form.AIBKRV.DatabaseName = copy;
    form.AIBKRV.SetConnected(true);
    // The reconnect finds the file gone.
    form.AIBKRV.AfterDisconnect = [&](TIBDatabase&) { std::filesystem::remove(copy); };

    Raise(EIBError("deadlock", -913, 335544336));
    EXPECT_FALSE(form.AIBKRV.Connected());
    EXPECT_FALSE(std::filesystem::exists(LogPath));
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Caption, "Erro");
    EXPECT_EQ(Dialogs->Shown[0].Type, TMsgDlgType::mtError);
    // The missing administrator line tells this box from the one the screen's handler shows.
    EXPECT_EQ(Dialogs->Shown[0].Text.find(AdministratorLine), std::string::npos);
}

TEST_F(ErrorHandler, LogThatCannotBeWrittenIsSkippedAndTheBoxStillShown) {
    // Root ignores permission bits; a folder in the log's place refuses the file to anyone.
    std::filesystem::create_directory(LogPath);
    NewScreen("Estoque Loja");
    Raise(Exception("Sem acesso"));
    EXPECT_TRUE(std::filesystem::is_directory(LogPath));
    EXPECT_TRUE(std::filesystem::is_empty(LogPath));
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Sem acesso\r\r" + AdministratorLine);
    // No stray temporary file of the writer stays behind.
    int files = 0;
    // The folder standing in for the log is not a regular file, so it is not counted and the
    // expected number is 0.
    for (const auto& item : std::filesystem::directory_iterator(Folder)) files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0);
}

TEST_F(ErrorHandler, HandlerOfTheLatestScreenIsInForceAndLeavesWithIt) {
    NewScreen("Estoque A");
    TFormPrincipal& second = NewScreen("Estoque B");
    // Only the pointer is emptied; the slot stays in the vector, so Forms.back() is still the
    // second screen.
    Forms.front().reset(); // the first screen goes: the second's handler stays
    Raise(Exception("um"));
    EXPECT_NE(ReadLog(LogPath).find("Módulo...............: Estoque B\r\n"), std::string::npos);

    const auto logged = ReadBytes(LogPath);
    Forms.back().reset();
    (void)second;
    // Without a handler the next exception gets the platform's own box: the bare message under
    // "Erro", and nothing new in the log.
    ASSERT_FALSE(Application().OnException);
    Raise(Exception("dois"));
    EXPECT_EQ(ReadBytes(LogPath), logged);
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Text, "dois");
    EXPECT_EQ(Dialogs->Shown[1].Caption, "Erro");
}

TEST_F(ErrorHandler, SilentAbortNeverReachesTheHandler) {
    NewScreen("Estoque Loja");
    // A screen is in place, so the empty results come from EAbort being dropped and not from a
    // missing handler.
    Raise(EAbort("interrompido"));
    EXPECT_FALSE(std::filesystem::exists(LogPath));
    EXPECT_TRUE(Dialogs->Shown.empty());
}

// The moment is the platform's default date-time text: short date, a blank, long time, and the
// time left out at exactly midnight.
TEST(ErrorLogEntry, DateAndTimeFollowTheUsersFormatsAndMidnightHasNoTime) {
    // Fixed formats keep the expected texts independent of the locale of the machine running the
    // test.
    const TFormatSettings fs = TFormatSettings::PtBR();
    struct TCase {
        const char* Name;
        TDateTime When;
        const char* Text;
    } cases[] = {
        {"afternoon", EncodeDateTime(2026, 12, 22, 14, 5, 9, 0), "22/12/2026 14:05:09"},
        {"a millisecond after midnight", EncodeDateTime(2026, 1, 3, 0, 0, 0, 1), "03/01/2026 00:00:00"},
        {"midnight", EncodeDate(2026, 1, 3), "03/01/2026"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TErrorLogEntry entry{"Falhou", "EDatabaseError", "Estoque Loja", "Grade", c.When};
        EXPECT_EQ(FormatErrorLogEntry(entry, false, fs),
                  "\r\n" + Dashes + "\r\n\r\nDATA/HORA............: " + c.Text +
                      "\r\nTipo de Erro.........: EDatabaseError\r\nDescrição............: Falhou"
                      "\r\nObjeto com foco......: Grade\r\nMódulo...............: Estoque Loja\r\n\r\n");
    }
}

pid_t StartWriter(const std::string& path, const std::string& tag, int count, const std::string& go) {
    // The order is the one the writer program reads: path, tag, count, go file. The vector must
    // outlive argv, which only points into its strings.
    std::vector<std::string> args = {ERRORLOG_WRITER, path, tag, std::to_string(count), go};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns without waiting for the child, so the caller has to collect it with waitpid; -1
    // means that it was not started.
    if (posix_spawn(&pid, ERRORLOG_WRITER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Splits the log into entries and checks each one's layout; returns the messages in file order.
std::vector<std::string> EntryMessages(const std::string& text, int& equalsHeaders) {
    std::vector<std::string> lines;
    // Every line must end in CR LF, and a rest without it is a failure. "ab\r\n\r\n" gives "ab"
    // and an empty line, with start going 0, 4, 6.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF at byte " << start;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    std::vector<std::string> messages;
    equalsHeaders = 0;
    // The patterns match raw code page 1252 bytes. The last literal is split after \xF3 because
    // the following "d" is a hex digit and would be read as part of the escape.
    static const std::regex fields[] = {
        std::regex("DATA/HORA\\.{12}: [0-9].*"), std::regex("Tipo de Erro\\.{9}: EDatabaseError"),
        std::regex("Descri\xE7\xE3o\\.{12}: ([AB] #[0-9]+)"), std::regex("Objeto com foco\\.{6}: Grade"),
        std::regex("M\xF3"
                   "dulo\\.{15}: Estoque [AB]")};
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i] == Equals) {
            ++equalsHeaders;
            i += 1;
        } else if (lines[i].empty() && i + 1 < lines.size() && lines[i + 1] == Dashes) {
            i += 2;
        } else {
            ADD_FAILURE() << "no entry header at line " << i << ": " << lines[i];
            return messages;
        }
        // The length is tested first, so that index i + 6 is within the vector when it is read.
        if (i + 7 > lines.size() || !lines[i].empty() || !lines[i + 6].empty()) {
            ADD_FAILURE() << "broken entry at line " << i;
            return messages;
        }
        std::smatch match;
        for (int field = 0; field < 5; ++field)
            if (!std::regex_match(lines[i + 1 + field], match, fields[field])) {
                ADD_FAILURE() << "broken field line " << i + 1 + field << ": " << lines[i + 1 + field];
                return messages;
            }
        // Matched once more because the loop reused match for the later fields; group 1 is the tag
        // with its number, such as "A #12".
        std::regex_match(lines[i + 3], match, fields[2]);
        messages.push_back(match[1]);
        i += 7;
    }
    return messages;
}

TEST(ErrorLogWriters, TwoProcessesWritingAtOnceLeaveWholeEntriesAndOneEqualsHeader) {
    const std::string folder = NewTempFolder("writers");
    const std::string path = folder + "/KRVError.log";
    const std::string go = folder + "/go";
    constexpr int count = 500;
    const pid_t a = StartWriter(path, "A", count, go);
    const pid_t b = StartWriter(path, "B", count, go);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Gives both writers time to start and wait for the go file, so that their writing overlaps.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The temporary stream creates the file and closes it at the end of the statement, which
    // releases both writers.
    std::ofstream(go).put('1');
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string text = ReadBytes(path);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(text.rfind(Equals + "\r\n", 0), 0u) << "the file starts with the = line";
    int equalsHeaders = 0;
    const std::vector<std::string> messages = EntryMessages(text, equalsHeaders);
    // A second header would mean that both writers took the file for a new one.
    EXPECT_EQ(equalsHeaders, 1);
    ASSERT_EQ(messages.size(), 2u * count);
    // Each writer's entries are all there, once, in the writer's own order.
    for (const char* tag : {"A", "B"}) {
        int next = 0;
        // The other writer's entries are skipped, so A #0, B #0, A #1 is in order for both tags. A
        // lost, repeated or reordered entry breaks the numbering.
        for (const std::string& message : messages) {
            if (message.rfind(tag, 0) == 0) {
                EXPECT_EQ(message, std::string(tag) + " #" + std::to_string(next++));
            }
        }
        // Catches entries missing at the end, which the loop cannot notice.
        EXPECT_EQ(next, count) << tag;
    }
}

} // namespace
} // namespace kalvo::hosttest
