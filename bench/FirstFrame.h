#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Ends the program once its first frame is painted: the benchmark times a
// program from its start to that moment.
class QuitAfterFirstFrame final : public QObject
{
public:
    QuitAfterFirstFrame() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_quitting) {
            m_quitting = true; // the rest of this frame paints before the queued quit runs
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_quitting = false;
};
