#include "toolkit/Image.h"

#include "base/Bitmap.h"

#include <utility>

TImage::TImage(QObject *parent, QString builtIn) : QObject(parent), m_builtIn(std::move(builtIn)) {}

const QImage &TImage::Picture() const
{
    ReadBuiltIn();
    return m_picture;
}

const QImage &TImage::Drawn() const
{
    ReadBuiltIn();
    return m_drawn;
}

// The built-in picture is read the first time it is shown or asked for; a
// picture that replaced it before that moment spares the work.
void TImage::ReadBuiltIn() const
{
    if (m_builtIn.isEmpty())
        return;
    // Forgotten first: a built-in picture that fails to read fails once, not at every paint.
    const QString builtIn = std::exchange(m_builtIn, QString());
    QImage picture = ReadBitmapResource(builtIn);
    m_drawn = TransparentPicture(picture);
    m_picture = std::move(picture);
}

// The new picture and its see-through copy are made whole before either
// replaces the shown one, so that a failure leaves the built-in one in place.
void TImage::SetPicture(QImage picture)
{
    QImage drawn = TransparentPicture(picture);
    m_builtIn.clear();
    m_drawn = std::move(drawn);
    m_picture = std::move(picture);
    emit Changed();
}

void TImage::LoadFromFile(const QString &path)
{
    SetPicture(ReadBitmapFile(path));
}
