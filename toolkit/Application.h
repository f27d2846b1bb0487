#pragma once

#include "toolkit/ThreadCheck.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// The title for an executable: its file name without the folder, cut before
// the first ".", every character after the first in lower case.
QString ApplicationTitle(const QString &exePath);

// The application object: the executable's path and the application title,
// which is also the application's name, the caption of every error box.
class TApplication final : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    // The one application object of the process (Qt's own instance).
    static TApplication *instance() { return static_cast<TApplication *>(QCoreApplication::instance()); }

    // The full path of the running executable, whatever the working directory.
    QString ExeName() const { return m_exeName; }
    // Tests run the window as if the executable lived at exeName.
    void SetExeName(QString exeName);
    // The title rule applied to ExeName(): "floormap" for .../floormap.
    QString Title() const { return ApplicationTitle(m_exeName); }

private:
    QString m_exeName;
};

// The program's run: the application object, the window that makeWindow
// makes, shown, and the event loop; returns the status for the program to end
// with. A start that fails ends before the loop with one line on standard
// error, "floormap: REASON", and EXIT_FAILURE: no thread to be had (through
// tryThread), a window that cannot be made, no memory, a fatal error of Qt's.
int RunApplication(int argc, char **argv, const std::function<std::unique_ptr<QWidget>()> &makeWindow,
                   void (*tryThread)() = JoinNewThread);
