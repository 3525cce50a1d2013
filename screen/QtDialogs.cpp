/*
 * Shows the platform's messages as modal Qt boxes that block until the user answers. MessageDlg
 * only derives the caption from the type; MessageBox does the work for both.
 */
#include "screen/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace kalvo {

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: return QMessageBox::NoIcon;
    }
    // Reached only by a value outside the listed types; the box then has no icon.
    return QMessageBox::NoIcon;
}

} // namespace

std::string DialogDisplayText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "A\r\nB\rC" becomes "A\nB\nC"; an LF on its own passes through unchanged.
        if (text[i] == '\r') {
            shown += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i; // CR LF is one break
        } else {
            shown += text[i];
        }
    }
    return shown;
}

void TQtDialogs::MessageDlg(const std::string& text, TMsgDlgType type) { MessageBox(text, DialogCaption(type), type); }

void TQtDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) {
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(DialogDisplayText(text)),
                    QMessageBox::NoButton, QApplication::activeWindow());
    // Left to itself, Qt guesses the format, and a message containing something like "<b>" could
    // be drawn as markup instead of being shown as written.
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace kalvo
