#include "toolkit/ErrorBox.h"

#include "toolkit/Capture.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

// Set by a test program only; the program itself shows every box.
ErrorBoxRecorder &recorder()
{
    static ErrorBoxRecorder instance;
    return instance;
}

// A box that ShowErrorBoxLater queued waits or shows.
bool &laterBoxPending()
{
    static bool pending = false;
    return pending;
}

} // namespace

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void SetErrorBoxRecorder(ErrorBoxRecorder recorder)
{
    ::recorder() = std::move(recorder);
}

void ShowErrorBox(const QString &message)
{
    // A drag in progress ends before the box takes the pointer.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (TCaptureHolder *holder = CaptureHolder())
        holder->ReleaseCapture();

    const QString caption = QCoreApplication::applicationName();
    const QString text = ErrorBoxText(message);
    if (recorder()) {
        recorder()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a message quotes texts from the file and the keyboard: never markup
    box.exec();
}

void ShowErrorBoxLater(const QString &message)
{
    if (laterBoxPending())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [message] {
            try {
                ShowErrorBox(message);
            } catch (...) {
                // no box to be had: the error goes unshown, as in Guarded
            }
            laterBoxPending() = false;
        },
        Qt::QueuedConnection);
    laterBoxPending() = true; // queued: it cannot run before this
}
