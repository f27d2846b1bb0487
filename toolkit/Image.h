#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// The map picture: its panel shows it at its natural size at (1, 1), behind
// the labels, with its transparent colour see-through.
class TImage final : public QObject
{
    Q_OBJECT

public:
    // An image showing the bitmap in the file at builtIn (a resource) until
    // another picture replaces it; that one is read only when first needed.
    // A child of parent, which goes with it.
    TImage(QObject *parent, QString builtIn);

    // The picture as read.
    const QImage &Picture() const;
    // The picture as drawn, its transparent colour see-through.
    const QImage &Drawn() const;
    // Shows picture; throws, changing nothing, when its see-through copy cannot be made.
    void SetPicture(QImage picture);
    // Replaces the picture by the bitmap file at path; on any error the
    // current picture stays and the error is raised.
    void LoadFromFile(const QString &path);

signals:
    // The shown picture was replaced.
    void Changed();

private:
    void ReadBuiltIn() const;

    mutable QString m_builtIn;   // read into the pictures below when first asked for, unless replaced
    mutable QImage m_picture;
    mutable QImage m_drawn;
};
