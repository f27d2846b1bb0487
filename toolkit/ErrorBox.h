#pragma once

#include "base/Errors.h"

#include <QString>

#include <functional>
#include <new>

// The error box's text: the message, with "." added when it is not empty and
// its last character's code lies above that of ".".
QString ErrorBoxText(const QString &message);

// Shows the error box for a message: the pointer capture ends first; a
// critical icon, one OK button, the application title (the application's
// name) as caption and the message with the "." rule.
void ShowErrorBox(const QString &message);

// Tests record error boxes instead of showing them: (caption, text).
using ErrorBoxRecorder = std::function<void(const QString &caption, const QString &text)>;
void SetErrorBoxRecorder(ErrorBoxRecorder recorder);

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
            ShowErrorBox(e.message());
        } catch (const std::bad_alloc &) {
            ShowErrorBox(QStringLiteral("Out of memory"));
        } catch (const std::exception &e) {
            ShowErrorBox(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        // Not even the box could be shown (memory ran out again), or the error is
        // of no kind we know: the handler ends without a box.
    }
}
