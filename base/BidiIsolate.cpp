#include "base/BidiIsolate.h"

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// LEFT-TO-RIGHT, RIGHT-TO-LEFT and FIRST STRONG ISOLATE.
bool opensIsolate(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;
}

} // namespace

QString BidiIsolated(QStringView text)
{
    qsizetype unopened = 0; // isolates the text closes that it did not open
    qsizetype open = 0;     // isolates the text opened and has not closed
    for (const QChar c : text) {
        if (opensIsolate(c.unicode()))
            ++open;
        else if (c.unicode() == kPopDirectionalIsolate)
            open > 0 ? --open : ++unopened;
    }
    QString isolated;
    isolated.reserve(text.size() + unopened + 1 + open + 1);
    isolated.fill(QChar(kFirstStrongIsolate), unopened + 1);
    isolated.append(text);
    isolated.append(QString(open + 1, QChar(kPopDirectionalIsolate)));
    return isolated;
}
