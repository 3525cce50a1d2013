/*
 * Lets a test observe the user interface through recorders plugged into the global Application.
 * TAppFixture puts them in place before a test and undoes the settings after it; a test that also
 * watches wait windows calls InstallWaitWindows and reads the log it returns. The factory and its
 * windows share ownership of that log, so it stays readable after the factory is replaced.
 * Compress and AsText stand apart and work on plain byte buffers.
 */
#pragma once
// Shared pieces of the query, web-dataset and helper tests: recorded dialogs, a recording wait
// window, regional settings restored after each test, and zlib compression for canned answers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Dialogs.h"
#include "platform/app/WaitWindow.h"
#include "platform/db/FieldTypes.h"

namespace kalvo::querytest {

// What the wait-window factory saw: each window's texts and whether it is still open.
struct TWaitLog {
    struct TWindow {
        std::string Title;
        std::string Text;
        bool Open = true;
    };
    std::vector<TWindow> Windows;
    int OpenCount() const {
        int n = 0;
        for (const TWindow& w : Windows) n += w.Open ? 1 : 0;
        return n;
    }
};

class TRecordingWaitWindows : public IWaitWindowFactory {
public:
    explicit TRecordingWaitWindows(std::shared_ptr<TWaitLog> log) : FLog(std::move(log)) {}
    std::unique_ptr<IWaitWindow> Show(const std::string& title, const std::string& text) override {
        FLog->Windows.push_back({title, text, true});
        // The index is that of the entry just added: the first window leaves the size at 1 and
        // gets 0.
        return std::make_unique<TWindow>(FLog, FLog->Windows.size() - 1);
    }

private:
    class TWindow : public IWaitWindow {
    public:
        TWindow(std::shared_ptr<TWaitLog> log, std::size_t index) : FLog(std::move(log)), FIndex(index) {}
        // Destroying the window is what counts as closing it; its entry stays in the log with both
        // texts.
        ~TWindow() override { FLog->Windows[FIndex].Open = false; }

    private:
        std::shared_ptr<TWaitLog> FLog;
        // An index, not a pointer, because a later Show may reallocate the vector.
        std::size_t FIndex;
    };
    std::shared_ptr<TWaitLog> FLog;
};

// Installs recording dialogs and no wait window; restores the regional settings afterwards.
class TAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedFormat = Application().FormatSettings;
        auto dialogs = std::make_unique<TRecordingDialogs>();
        // Taken before the move, which gives up the local pointer.
        Dialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
        Application().SetWaitWindows(nullptr);
    }
    void TearDown() override {
        Application().FormatSettings = FSavedFormat;
        Application().SetWaitWindows(nullptr);
    }

    std::shared_ptr<TWaitLog> InstallWaitWindows() {
        auto log = std::make_shared<TWaitLog>();
        Application().SetWaitWindows(std::make_unique<TRecordingWaitWindows>(log));
        return log;
    }

    TRecordingDialogs* Dialogs = nullptr;

private:
    TFormatSettings FSavedFormat;
};

inline TBytes Compress(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
    // Worst-case size going in as the buffer's capacity; compress2 overwrites it with the length
    // actually written, which the final resize trims to.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

inline TBytes Compress(const TBytes& data) {
    return Compress(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

inline std::string AsText(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace kalvo::querytest
