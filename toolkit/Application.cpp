#include "toolkit/Application.h"

#include "toolkit/MarkerAccessible.h"
#include "toolkit/MarkerPanel.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_exeName(QCoreApplication::applicationFilePath())
{
    QAccessible::installFactory(OurAccessibleInterface);
}

namespace {

// Who holds the pointer capture in the process, or none.
TCaptureHolder *captureHolder = nullptr;

} // namespace

void TApplication::CaptureTaken(TCaptureHolder *holder)
{
    captureHolder = holder;
}

void TApplication::CaptureEnded(TCaptureHolder *holder)
{
    if (captureHolder == holder)
        captureHolder = nullptr;
}

TCaptureHolder *TApplication::CaptureHolder()
{
    return captureHolder;
}

QString TApplication::Title() const
{
    return ApplicationTitle(m_exeName);
}

void TApplication::ShowException(const QString &message)
{
    // A drag in progress ends before the box takes the pointer.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (TCaptureHolder *holder = CaptureHolder())
        holder->ReleaseCapture();

    const QString caption = Title();
    const QString text = ErrorBoxText(message);
    if (m_recorder) {
        m_recorder(caption, text);
        return;
    }
    QWidget *parent = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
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

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}
