#include "base/IntText.h"

#include "base/BidiIsolate.h"
#include "base/Errors.h"

namespace {

// Characters of a text that the conversion error quotes whole: an error box
// lays out such a quote at once (256 combining accents in some 5 ms), where
// 16,000 of them froze the window for seconds.
constexpr qsizetype kQuotedLength = 256;

// The text as the conversion error quotes it: whole up to kQuotedLength
// characters, else its first kQuotedLength characters and "…", set apart
// for bidirectional display. A character is a code point: a surrogate pair
// is never cut.
QString quoted(const QString &text)
{
    qsizetype end = 0;
    for (qsizetype n = 0; n < kQuotedLength && end < text.size(); ++n)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return BidiIsolated(end == text.size() ? text : text.left(end) + QChar(0x2026));
}

int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Reads the rule over any sequence of character codes (UTF-16 units or bytes).
template <typename Char>
std::optional<std::int32_t> parse(const Char *p, const Char *end)
{
    while (p != end && *p == Char(' '))
        ++p;
    bool negative = false;
    if (p != end && (*p == Char('+') || *p == Char('-'))) {
        negative = *p == Char('-');
        ++p;
    }
    if (p == end)
        return std::nullopt;

    bool hex = false;
    if (*p == Char('$') || *p == Char('x') || *p == Char('X')) {
        hex = true;
        ++p;
    } else if (*p == Char('0') && end - p >= 2 && (p[1] == Char('x') || p[1] == Char('X'))) {
        hex = true;
        p += 2;
    }
    if (p == end)
        return std::nullopt;

    std::uint64_t value = 0;
    if (hex) {
        for (; p != end; ++p) {
            const int d = hexDigit(char32_t(*p));
            if (d < 0)
                return std::nullopt;
            value = value * 16 + std::uint64_t(d);
            if (value > 0xFFFFFFFFu) // more than eight significant digits
                return std::nullopt;
        }
        std::uint32_t bits = std::uint32_t(value);
        if (negative)
            bits = 0u - bits;
        return std::int32_t(bits); // two's complement, as the rule reads hexadecimal
    }

    for (; p != end; ++p) {
        if (*p < Char('0') || *p > Char('9'))
            return std::nullopt;
        value = value * 10 + std::uint64_t(*p - Char('0'));
        if (value > 2147483648u)
            return std::nullopt;
    }
    if (negative)
        return std::int32_t(-std::int64_t(value));
    if (value > 2147483647u)
        return std::nullopt;
    return std::int32_t(value);
}

} // namespace

std::optional<std::int32_t> TryStrToInt(QStringView text)
{
    return parse(text.utf16(), text.utf16() + text.size());
}

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    return parse(bytes, bytes + text.size());
}

std::int32_t StrToInt(const QString &text)
{
    if (const auto value = TryStrToInt(QStringView(text)))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(quoted(text)));
}

std::int32_t StrToIntDef(QStringView text, std::int32_t def)
{
    return TryStrToInt(text).value_or(def);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def)
{
    return TryStrToInt(text).value_or(def);
}
