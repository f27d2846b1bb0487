#pragma once

#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// The ASCII rules that names follow, in the layout file and among component
// names: the blanks and tabs around a name do not count, nor does the case
// of an ASCII letter; every other byte stands for itself.
namespace Ascii {

// True for the blank and the tab.
constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The byte with an ASCII capital letter turned to small.
constexpr char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The text with every ASCII capital letter turned to small.
std::string Folded(std::string_view text);

// True when a and b are the same text, the case of ASCII letters ignored.
inline bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Folded(x) == Folded(y); });
}

// The place of the first byte at or after from that is neither a blank nor a tab, or text.size().
inline std::size_t SkipBlanks(std::string_view text, std::size_t from = 0)
{
    while (from < text.size() && IsBlank(text[from]))
        ++from;
    return from;
}

// The text without the blanks and tabs at both ends.
inline std::string_view Trimmed(std::string_view text)
{
    text.remove_prefix(SkipBlanks(text));
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}
QStringView Trimmed(QStringView text);

} // namespace Ascii
