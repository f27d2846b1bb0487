#pragma once

#include "tests/TestApp.h"
#include "unit1/unit1.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A folder that stands for the executable's own: the window started in it
// finds "map.bmp" and "sys.ini" there.
class Room final
{
public:
    enum Map { WithMap, WithoutMap };

    explicit Room(Map map = WithMap)
    {
        TApplication::instance()->SetExeName(path(QStringLiteral("floormap")));
        if (map == WithMap)
            QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), path(QStringLiteral("map.bmp")));
    }

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString folder() const { return m_dir.path(); }

    // The window as the program starts it, shown; error boxes recorded from now on.
    std::unique_ptr<TForm1> start() const
    {
        recordedErrorBoxes().clear();
        auto form = std::make_unique<TForm1>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the window was not exposed");
        return form;
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path(name)));
    }

private:
    QTemporaryDir m_dir;
};

// The marker named name on the board, or none.
inline TLabel *findMarker(TForm1 &form, const QString &name)
{
    for (int i = 0; i < form.Panel2->ControlCount(); ++i)
        if (form.Panel2->Controls(i).Name() == name)
            return &form.Panel2->Controls(i);
    return nullptr;
}

// The middle of a marker, in map panel coordinates.
inline QPoint middleOf(const TLabel &marker)
{
    return QPoint(marker.Left() + marker.Width() / 2, marker.Top() + marker.Height() / 2);
}

// Types a count and presses "ok" with the mouse.
inline void generate(TForm1 &form, const QString &count)
{
    form.Edit1->setText(count);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
}
