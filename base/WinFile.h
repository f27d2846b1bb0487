#pragma once

#include <QString>

#include <string>

// The two things the Windows file calls of the input-file reader and of the
// save share: the path in the form the wide-character API takes, and the
// system's text for an error code.
namespace WinFile {

// path with the system's separators, made absolute; a path too long for the
// plain form gets the "\\?\" prefix, so that any path the system can hold works.
std::wstring NativePath(const QString &path);

// The system's own text for a Windows error code, in the user's language,
// without trailing blanks, line breaks and full stops.
QString ErrorText(unsigned long error);

} // namespace WinFile
