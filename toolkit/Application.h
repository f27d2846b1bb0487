#pragma once

#include "base/Errors.h"

#include <QApplication>

#include <functional>

// What holds the pointer capture: the error box ends it through the one
// record of the process, whoever the holder is.
class TCaptureHolder
{
public:
    // Ends the capture the holder has.
    virtual void ReleaseCapture() = 0;

protected:
    ~TCaptureHolder() = default;
};

// The application object: the executable's path, the application title and
// the error box that reports every error a handler raises.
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
    void SetExeName(QString exeName) { m_exeName = std::move(exeName); }
    // The title rule applied to ExeName(): "floormap" for .../floormap.
    QString Title() const;

    // Shows the error box for e: the capture ends first; a critical icon, one
    // OK button, the title as caption and the message with the "." rule.
    void ShowException(const QString &message);

    // The record of who holds the pointer capture: taken by holder, or ended
    // by it (an end by another than the holder leaves the record).
    static void CaptureTaken(TCaptureHolder *holder);
    static void CaptureEnded(TCaptureHolder *holder);
    static TCaptureHolder *CaptureHolder();

    // Tests record error boxes instead of showing them: (caption, text).
    using ErrorBoxRecorder = std::function<void(const QString &caption, const QString &text)>;
    void SetErrorBoxRecorder(ErrorBoxRecorder recorder) { m_recorder = std::move(recorder); }

private:
    QString m_exeName;
    ErrorBoxRecorder m_recorder;
};

// The title for an executable: its file name without the folder, cut before
// the first ".", every character after the first in lower case.
QString ApplicationTitle(const QString &exePath);

// The error box's text: the message, with "." added when it is not empty and
// its last character's code lies above that of ".".
QString ErrorBoxText(const QString &message);

// Runs a handler; an error it raises abandons it and shows in the error box,
// a lack of memory as "Out of memory.". Every entry from Qt into our code
// (event handlers, slots, the window's creation) runs inside this guard, so
// that no exception crosses Qt's event loop.
template <typename Handler>
void Guarded(Handler &&handler) noexcept
{
    try {
        try {
            handler();
        } catch (const Exception &e) {
            TApplication::instance()->ShowException(e.message());
        } catch (const std::bad_alloc &) {
            TApplication::instance()->ShowException(QStringLiteral("Out of memory"));
        } catch (const std::exception &e) {
            TApplication::instance()->ShowException(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        // Not even the box could be shown (memory ran out again), or the error is
        // of no kind we know: the handler ends without a box.
    }
}
