#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// The path of a file of tests/data/ ("ini/quotes.ini"), found where Qt Test looks for test data:
// beside the test program, in the working folder or beside this file. A missing one ends the run.
inline QString dataPath(const QString &name)
{
    const QString path = QFINDTESTDATA(QStringLiteral("data/") + name);
    if (path.isEmpty())
        qFatal("missing fixture %s", qPrintable(name));
    return path;
}

// The bytes of a file of tests/data/; one that is missing or cannot be read ends the run.
inline QByteArray dataBytes(const QString &name)
{
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s: %s", qPrintable(name), qPrintable(file.errorString()));
    return file.readAll();
}
