#pragma once
#include "platform/app/Exceptions.h"

namespace kalvo {

// A template the engine cannot run: a bad expression, an unknown dataset, band or field.
KALVO_DECLARE_EXCEPTION(EReportError, Exception);

} // namespace kalvo
