#pragma once

#include "toolkit/Application.h"
#include "toolkit/ErrorBox.h"
#include "toolkit/MarkerAccessible.h"

#include <QStringList>
#include <QtTest>

#include <csignal>

// The error boxes a test run would have shown, as "caption|text".
inline QStringList &recordedErrorBoxes()
{
    static QStringList boxes;
    return boxes;
}

// Ignores SIGXFSZ, as the program's start does (a POSIX signal only).
inline void IgnoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// The recorder of a test program: each box as "caption|text" in recordedErrorBoxes().
inline void RecordErrorBox(const QString &caption, const QString &text)
{
    recordedErrorBoxes().append(caption + QLatin1Char('|') + text);
}

// A test program's main: our application object, with error boxes recorded
// instead of shown, and SIGXFSZ ignored as the program's start ignores it.
#define FLOORMAP_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char **argv)                                                    \
    {                                                                                  \
        IgnoreFileSizeSignal();                                                        \
        TApplication app(argc, argv);                                                  \
        QAccessible::installFactory(MakeAccessibleInterface);                           \
        SetErrorBoxRecorder(RecordErrorBox);                                           \
        TestClass test;                                                                \
        return QTest::qExec(&test, argc, argv);                                        \
    }
