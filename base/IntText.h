#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

// The integer text rule: leading blanks, at most one sign, then a decimal
// number or a hexadecimal one after "$", "x", "X", "0x" or "0X", and nothing
// after it. Decimal values must fit 32 bits signed; hexadecimal ones have at
// most eight significant digits and are read as two's complement.

// The value of the text, or nothing when the text breaks the rule.
std::optional<std::int32_t> TryStrToInt(QStringView text);
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// The value of the text; EConvertError "'%s' is not a valid integer value"
// when it breaks the rule, quoting the text as it stands up to 256
// characters (code points), and its first 256 and "…" beyond, set apart
// for bidirectional display (base/BidiIsolate.h).
std::int32_t StrToInt(const QString &text);

// The value of the text, or def when it breaks the rule.
std::int32_t StrToIntDef(QStringView text, std::int32_t def);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
