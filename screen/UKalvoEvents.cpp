// The form's creation and close handlers. Start-up and the exception handler of the module hook in
// here: FormCreate installs the handler, FormClose disconnects and tells the host.
#include "screen/UKalvo.h"

namespace kalvo {

void TFormPrincipal::FormCreate() {}

void TFormPrincipal::FormClose(TCloseAction& action)
{
    AIBKRV.SetConnected(false);
    if (OnCloseNotify) OnCloseNotify();
    action = TCloseAction::caFree;
}

} // namespace kalvo
