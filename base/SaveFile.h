#pragma once

#include <QByteArrayView>
#include <QString>

// How a save puts the layout file's new text in place: all or nothing.
// The platform's file calls live behind these three functions, one source
// file per platform; the INI file object uses nothing else to write.
namespace SaveFile {

// The file that a save through path writes: path itself, or the final
// target of a link at path, also when that target does not exist yet.
QString TargetOf(const QString &path);

// True when a save could put a new file at target: target, if it exists,
// is a regular file that may be written, and its folder may be written.
bool CanReplace(const QString &target);

// Writes bytes to a new temporary file in target's folder and puts it in
// target's place in one step, keeping the old file's mode (and group, and
// owner where the user may keep them). The temporary file is never readable
// by anyone but its owner before it has the old file's mode. Returns true
// when the new file is in place and on the disk; on any failure returns
// false, leaves the old file as it was and removes the temporary file.
bool Replace(const QString &target, QByteArrayView bytes);

} // namespace SaveFile
