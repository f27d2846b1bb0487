#include "toolkit/Image.h"

#include "base/Bitmap.h"

#include <utility>

TImage::TImage(QObject *parent, const QString &builtIn)
    : QObject(parent), m_picture(ReadBitmapResource(builtIn)), m_drawn(TransparentPicture(m_picture))
{
}

// The new picture and its see-through copy are made whole before either
// replaces the shown one, so that a failure leaves the built-in one in place.
void TImage::SetPicture(QImage picture)
{
    QImage drawn = TransparentPicture(picture);
    m_drawn = std::move(drawn);
    m_picture = std::move(picture);
    emit Changed();
}

void TImage::LoadFromFile(const QString &path)
{
    SetPicture(ReadBitmapFile(path));
}
