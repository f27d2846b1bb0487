#pragma once

#include <QString>

#include <exception>

// The program's errors. Each kind carries the message the error box shows;
// a handler that raises one is abandoned and the box reports it.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define FLOORMAP_ERROR_KIND(Name)                                   \
    class Name : public Exception                                   \
    {                                                               \
    public:                                                         \
        using Exception::Exception;                                 \
    };

FLOORMAP_ERROR_KIND(EConvertError)      // a text that breaks the integer text rule
FLOORMAP_ERROR_KIND(EAssertionFailed)   // a failed Assert, such as the count range check
FLOORMAP_ERROR_KIND(EComponentError)    // a marker name that is no identifier or already taken
FLOORMAP_ERROR_KIND(EIniFileException)  // a layout file that cannot be written, or too large to read
FLOORMAP_ERROR_KIND(EFOpenError)        // a picture file that cannot be opened
FLOORMAP_ERROR_KIND(EReadError)         // a picture file that ends too early: "Stream read error"
FLOORMAP_ERROR_KIND(EInvalidGraphic)    // a picture file that is no bitmap: "Bitmap image is not valid"
FLOORMAP_ERROR_KIND(EOSError)           // the system refused to create the picture

#undef FLOORMAP_ERROR_KIND
