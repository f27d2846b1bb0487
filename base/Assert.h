#pragma once

#include "base/Errors.h"

// Assert(condition, message) raises EAssertionFailed "message (file, line N)"
// when the condition fails, in every build. The file is named as the build
// knows it, relative to the source tree.
#define Assert(condition, message)                                                          \
    do {                                                                                    \
        if (!(condition))                                                                   \
            throw EAssertionFailed(QStringLiteral("%1 (%2, line %3)")                       \
                                       .arg(message, QStringLiteral(__FILE__),              \
                                            QString::number(__LINE__)));                    \
    } while (false)
