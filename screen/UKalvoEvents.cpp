// The form's creation and close handlers and the module's exception handler. Start-up hooks in
// here: FormCreate installs the handler, FormClose disconnects and tells the host.
#include "screen/UKalvo.h"

#include <typeinfo>

#if defined(__GNUC__)
#include <cstdlib>
#include <cxxabi.h>
#endif

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "screen/ErrorLog.h"
#include "screen/GridSettings.h"

namespace kalvo {

namespace {

constexpr const char* AdministratorLine = "Para mais informações fale com o Administrador do Sistema";

// The installed handler names its form, so a form can tell whether the handler in force is its own.
struct TFormExceptionHandler {
    TFormPrincipal* Form;
    void operator()(const std::exception& error) const { Form->ApplicationException(error); }
};

// The platform's class name of the exception: its own for the module's exceptions, the readable
// C++ name for any other.
std::string ExceptionClassName(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
    const char* mangled = typeid(error).name();
#if defined(__GNUC__)
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (readable) {
        std::string name = status == 0 ? readable : mangled;
        std::free(readable);
        return name;
    }
#endif
    return mangled;
}

} // namespace

void TFormPrincipal::FormCreate() { Application().OnException = TFormExceptionHandler{this}; }

void TFormPrincipal::ReleaseExceptionHandler() noexcept {
    const auto* installed = Application().OnException.target<TFormExceptionHandler>();
    if (installed && installed->Form == this) Application().OnException = nullptr;
}

void TFormPrincipal::FormClose(TCloseAction& action) {
    SaveGridSettings(*this, Caption());
    FClosed = true;
    AIBKRV.SetConnected(false);
    if (OnCloseNotify) OnCloseNotify();
    action = TCloseAction::caFree;
}

void TFormPrincipal::ApplicationException(const std::exception& E) {
    const std::string focusName = ActiveControlName();
    const std::string message = E.what();
    if (message.find("deadlock") != std::string::npos) {
        // A failed reconnect leaves this handler: the application object gives it its default report.
        AIBKRV.SetConnected(false);
        AIBKRV.SetConnected(true);
        return;
    }
    WriteErrorLog(message, ExceptionClassName(E), Caption(), focusName);
    Application().Dialogs().MessageDlg(message + "\r\r" + AdministratorLine, TMsgDlgType::mtInformation);
}

void TFormPrincipal::WriteErrorLog(const std::string& Message, const std::string& ErrorType, const std::string& Module,
                                   const std::string& FocusObject) noexcept {
    try {
        TErrorLogEntry entry{Message, ErrorType, Module, FocusObject, Now()};
        AppendErrorLog(ErrorLogPath(Application().ExeName()), entry, Application().FormatSettings);
    } catch (...) {
        // A log entry that cannot be written is dropped; the user still sees the message.
    }
}

} // namespace kalvo
