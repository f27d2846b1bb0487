#include "toolkit/ExposureWatch.h"

#include "toolkit/MarkerPanel.h"

#include <QEvent>
#include <QPointer>
#include <QWindow>

namespace {

// Watches one window for the panel; a child of the panel, so it goes with it.
class ExposureWatch final : public QObject
{
    Q_OBJECT

public:
    ExposureWatch(TMarkerPanel *panel, QWindow *window) : QObject(panel), m_panel(panel), m_window(window)
    {
        window->installEventFilter(this);
    }

    QWindow *Window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched == m_window && !m_window->isExposed())
            m_panel->ReleaseCapture();
        return false;
    }

private:
    TMarkerPanel *m_panel;
    QPointer<QWindow> m_window;
};

} // namespace

void WatchExposure(TMarkerPanel *panel)
{
    QWindow *window = panel->window()->windowHandle();
    if (!window)
        return;
    for (const ExposureWatch *watch : panel->findChildren<ExposureWatch *>(QString(), Qt::FindDirectChildrenOnly))
        if (watch->Window() == window)
            return;
    new ExposureWatch(panel, window);
}

#include "ExposureWatch.moc"
