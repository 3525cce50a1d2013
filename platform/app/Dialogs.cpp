/*
 * Implements two receivers of message boxes: one stores each box in memory, the other prints it to
 * standard error. In both, a box given only a type gets its caption from DialogCaption. The stored
 * text stays as it was given, while the printed text has its line breaks converted.
 */
#include "platform/app/Dialogs.h"

#include <cstdio>

namespace kalvo {

const char* DialogCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning: return WarningCaption;
    case TMsgDlgType::mtError: return ErrorCaption;
    case TMsgDlgType::mtInformation: return InformationCaption;
    case TMsgDlgType::mtConfirmation: return "Confirmação";
    case TMsgDlgType::mtCustom: break;
    }
    // Custom boxes have no caption; the empty string, not null, lets callers build a std::string
    // from the result.
    return "";
}

void TRecordingDialogs::MessageDlg(const std::string& text, TMsgDlgType type) {
    Shown.push_back({text, DialogCaption(type), type});
}

void TRecordingDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) {
    Shown.push_back({text, caption, type});
}

namespace {

// A bare CR is a line break in the platform's boxes; a terminal needs LF.
std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // A CR LF pair counts as one break, so "a\r\nb\rc" becomes three lines, not four.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

void TStderrDialogs::MessageDlg(const std::string& text, TMsgDlgType type) {
    MessageBox(text, DialogCaption(type), type);
}

void TStderrDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) {
    // Without a caption the ": " is left out too.
    const std::string line = (caption.empty() ? std::string() : caption + ": ") + TerminalText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace kalvo
