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
    // another picture replaces it. A child of parent, which goes with it.
    TImage(QObject *parent, const QString &builtIn);

    // The picture as read.
    const QImage &Picture() const { return m_picture; }
    // The picture as drawn, its transparent colour see-through.
    const QImage &Drawn() const { return m_drawn; }
    // Shows picture; throws, changing nothing, when its see-through copy cannot be made.
    void SetPicture(QImage picture);
    // Replaces the picture by the bitmap file at path; on any error the
    // current picture stays and the error is raised.
    void LoadFromFile(const QString &path);

signals:
    // The shown picture was replaced.
    void Changed();

private:
    QImage m_picture;
    QImage m_drawn;
};
