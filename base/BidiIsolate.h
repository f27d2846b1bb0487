#pragma once

#include <QString>
#include <QStringView>

// A text quoted in a message, set apart for bidirectional display: FIRST
// STRONG ISOLATE (U+2068) before it and POP DIRECTIONAL ISOLATE (U+2069)
// after, one more of each for every isolate the text closes without opening
// it, and one more U+2069 for every isolate it opens without closing it, so
// that no direction control in the text reaches the words around it.
QString BidiIsolated(QStringView text);
