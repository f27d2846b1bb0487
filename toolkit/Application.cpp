#include "toolkit/Application.h"

#include <QFileInfo>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    SetExeName(QCoreApplication::applicationFilePath());
}

void TApplication::SetExeName(QString exeName)
{
    m_exeName = std::move(exeName);
    setApplicationName(Title());
}

QString ApplicationTitle(const QString &exePath)
{
    QString name = QFileInfo(exePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}
