// Compiled only by the *_cannot_include_qt tests, with the include path and flags of one layer
// above platform/. The layer's own headers must be found; <QString> must not, since only
// platform/ may use Qt. The test passes when the compiler stops at <QString> for want of it.

#include "Component.h"
#include "TnCnx.h"

#include <QString>
