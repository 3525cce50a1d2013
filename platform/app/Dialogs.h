#pragma once
// Message boxes go through one interface, so tests record them instead of blocking and batch tools
// print them. Every box has a single OK button.
#include <string>
#include <vector>

// <windows.h> renames MessageBox to MessageBoxA; the interface keeps the platform's name.
#ifdef MessageBox
#undef MessageBox
#endif

namespace kalvo {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

inline constexpr const char* InformationCaption = "Informação";
inline constexpr const char* ErrorCaption = "Erro";
inline constexpr const char* WarningCaption = "Aviso";

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A box with the type's icon and its caption ("Informação" for mtInformation). The text is
    // shown as given; a bare CR is a line break.
    virtual void MessageDlg(const std::string& text, TMsgDlgType type) = 0;
    // A box with an explicit caption (the platform's Application.MessageBox).
    virtual void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) = 0;
};

// Default caption of a box of the given type.
const char* DialogCaption(TMsgDlgType type);

// Keeps every box in order; tests read `Shown`.
class TRecordingDialogs : public IDialogs {
public:
    struct TEntry {
        std::string Text;
        std::string Caption;
        TMsgDlgType Type;
    };
    std::vector<TEntry> Shown;

    void MessageDlg(const std::string& text, TMsgDlgType type) override;
    void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) override;
};

// Writes "Caption: text" to standard error (CR turned into line breaks): for batch tools.
class TStderrDialogs : public IDialogs {
public:
    void MessageDlg(const std::string& text, TMsgDlgType type) override;
    void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) override;
};

} // namespace kalvo
