#pragma once
#include "platform/app/Exceptions.h"

namespace kalvo {

// A configuration, users file or command line the server cannot start with.
KALVO_DECLARE_EXCEPTION(EConfigError, Exception);
// A request the server refuses; the message goes on the error page as it stands.
KALVO_DECLARE_EXCEPTION(ERequestRefused, Exception);
// Wrong credentials: "/login" answers "false" for it, every other refusal is the error page.
KALVO_DECLARE_EXCEPTION(ELoginRefused, ERequestRefused);

} // namespace kalvo
