/*
 * Folds and trims names by ASCII rules alone, whatever the locale.
 */
#include "base/Ascii.h"

std::string Ascii::Folded(std::string_view text)
{
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return Folded(c); });
    return folded;
}

QStringView Ascii::Trimmed(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    // Still a view into the caller's characters, which must outlive it; empty for all blanks.
    return text;
}
