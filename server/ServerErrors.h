#pragma once
#include "platform/app/Exceptions.h"

namespace kalvo {

// A configuration, users file or command line the server cannot start with.
KALVO_DECLARE_EXCEPTION(EConfigError, Exception);
// A request the server refuses; the message goes on the error page as it stands.
KALVO_DECLARE_EXCEPTION(ERequestRefused, Exception);
// The user name or password did not pass: the one login failure answered "false".
KALVO_DECLARE_EXCEPTION(ECredentialsRefused, ERequestRefused);

} // namespace kalvo
