/*
 * Ends a pointer capture when the widget's top-level window stops being exposed: WatchExposure
 * puts an event filter on the native window, which calls the holder's ReleaseCapture.
 */
#include "toolkit/ExposureWatch.h"

#include "toolkit/Capture.h"

#include <QWidget>

#include <QEvent>
#include <QPointer>
#include <QWindow>

namespace {

// Watches one window for the widget; a child of the widget, so it goes with it.
class ExposureWatch final : public QObject
{
    Q_OBJECT

public:
    ExposureWatch(QWidget *widget, TCaptureHolder &holder, QWindow *window)
        : QObject(widget), m_holder(holder), m_window(window)
    {
        window->installEventFilter(this);
    }

    QWindow *Window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Expose events also announce a window appearing.
        if (event->type() == QEvent::Expose && watched == m_window && !m_window->isExposed())
            m_holder.ReleaseCapture();
        return false;
    }

private:
    TCaptureHolder &m_holder;
    // Turns null when the window is destroyed, so no later window matches it.
    QPointer<QWindow> m_window;
};

} // namespace

void WatchExposure(QWidget *widget, TCaptureHolder &holder)
{
    // Null until the native window exists; such a call watches nothing.
    QWindow *window = widget->window()->windowHandle();
    if (!window)
        return;
    // Repeated calls add no second filter to one window.
    for (const ExposureWatch *watch : widget->findChildren<ExposureWatch *>(QString(), Qt::FindDirectChildrenOnly))
        if (watch->Window() == window)
            return;
    new ExposureWatch(widget, holder, window);
}

#include "ExposureWatch.moc"
