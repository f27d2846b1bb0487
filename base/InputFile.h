#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A file opened for reading, as the picture and the layout file are read.
// Only a regular file (or a link to one that the link rule of base/SafePath.h
// lets be followed) is opened; a FIFO, a device, a
// socket or a folder in its place is refused at once, and opening never
// blocks. The bytes are copied into memory, never mapped, so that another
// program changing the file meanwhile changes only what the reads return.
// On Windows the file is opened so that other programs cannot write it while
// it is open.
class InputFile final
{
public:
    enum class Status {
        Open,       // ready to read
        Missing,    // no file at the path (or a path through a missing folder)
        NotRegular, // a folder, FIFO, device or socket is there
        Refused,    // reached through a link that another user may have planted (see base/SafePath.h)
        Failed,     // the system refused to open it
    };

    // Opens path; never throws. status() tells the outcome.
    explicit InputFile(const QString &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    Status status() const { return m_status; }
    // The system's text for why opening failed, without trailing blanks,
    // line breaks and full stops; empty when the file is open.
    QString errorText() const { return m_errorText; }
    // The file's size when it was opened (it may change since).
    qint64 size() const { return m_size; }

    // Reads of a file of no reported size ask for whole blocks of this many
    // bytes: some files under /proc (pagemap) refuse a count of another size.
    static constexpr qint64 kBlockBytes = 4096;

    // Appends up to maxBytes more bytes of the file to out, fewer only at
    // the end of the file. Returns false when reading fails. Throws
    // std::bad_alloc when out cannot grow.
    bool read(QByteArray &out, qint64 maxBytes);

    // Moves on to offset bytes from the file's start, at or past the end too,
    // without reading what lies between. Returns false when the system refuses.
    bool seek(qint64 offset);

    // The system's text for an error number of the C library (errno), as errorText() gives it.
    static QString systemText(int error);

private:
    // Reads at most bytes (at most 1 GiB) into into: the count read, 0 at the
    // end of the file, -1 when reading fails. One definition per platform.
    qint64 readSome(char *into, qint64 bytes);
    // Sets the system's read position to offset; false when it refuses. One definition per platform.
    bool seekTo(qint64 offset);

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    Status m_status = Status::Failed;
    QString m_errorText;
    qint64 m_size = 0;
    qint64 m_position = 0; // bytes read so far
};
