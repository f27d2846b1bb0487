#pragma once

#include <QByteArrayView>
#include <QString>

// How a save puts the layout file's new text in place: all or nothing.
// The platform's file calls live behind these two functions, one source
// file per platform; the INI file object uses nothing else to write.
// A save writes through path's links to the file they name, also when it
// does not exist yet, following only the links that the rule of
// base/SafePath.h allows; a link the rule refuses refuses the save.
// The program ignores SIGXFSZ from its start (app/main.cpp), so that a write
// past a file-size limit fails with EFBIG instead of ending the program.
namespace SaveFile {

// Temporary files of killed saves that one save removes at most; the rest go with later saves.
constexpr int kLeftoversPerSave = 64;

// True when a save could put a new file at path: the file it leads to, if it
// exists, is a regular file that may be written, and its folder may be written.
bool CanReplace(const QString &path);

// Writes bytes to a new temporary file in the folder of the file path leads
// to and puts it in that file's place in one step, keeping the old file's
// mode (and group, and owner where the user may keep them). On POSIX the
// temporary file is never readable by anyone but its owner before it has the
// old file's mode; on Windows it has the folder's inherited permissions. Returns true when the new file is in place and on the disk; on
// any failure returns false, leaves the old file as it was and removes the
// temporary file.
bool Replace(const QString &path, QByteArrayView bytes);

} // namespace SaveFile
