#pragma once
// The platform's message boxes as Qt message boxes: the type's icon, its caption, one OK button.
#include "platform/app/Dialogs.h"

namespace kalvo {

class TQtDialogs : public IDialogs {
public:
    void MessageDlg(const std::string& text, TMsgDlgType type) override;
    void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) override;
};

// Qt's boxes do not break lines at a bare CR as the platform's do; the shown text gets LF instead.
std::string DialogDisplayText(const std::string& text);

} // namespace kalvo
