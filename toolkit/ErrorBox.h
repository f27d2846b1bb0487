#pragma once

#include "base/Errors.h"

#include <QString>

#include <functional>
#include <new>
#include <utility>

// The error box's text: the message, with "." added when it is not empty and
// its last character's code lies above that of ".".
QString ErrorBoxText(const QString &message);

// Shows the error box for a message: the pointer capture ends first; a
// critical icon, one OK button, the application title (the application's
// name) as caption and the message with the "." rule, as plain text.
void ShowErrorBox(const QString &message);

// Tests record error boxes instead of showing them: (caption, text).
using ErrorBoxRecorder = std::function<void(const QString &caption, const QString &text)>;
void SetErrorBoxRecorder(ErrorBoxRecorder recorder);

// Shows the error box for a message once the event being handled has
// returned, for where no box may open (a paint, which the box's own window
// could ask for again). While one such box waits or shows, others are dropped.
void ShowErrorBoxLater(const QString &message);

// Runs a handler; an error it raises abandons it and is shown by show, a lack
// of memory as "Out of memory.".
template <typename Show, typename Handler>
void GuardedBy(Show show, Handler &&handler) noexcept
{
    try {
        try {
            handler();
        } catch (const Exception &e) {
            show(e.message());
        } catch (const std::bad_alloc &) {
            show(QStringLiteral("Out of memory"));
        } catch (const std::exception &e) {
            show(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        // Not even the box could be shown (memory ran out again), or the error is
        // of no kind we know: the handler ends without a box.
    }
}

// Runs a handler; an error it raises shows in the error box. Every entry from
// Qt into our code (event handlers, slots, the window's creation) runs inside
// this guard, so that no exception crosses Qt's event loop.
template <typename Handler>
void Guarded(Handler &&handler) noexcept
{
    GuardedBy(ShowErrorBox, std::forward<Handler>(handler));
}

// The guard of a paint: as Guarded, but the box opens after the paint.
template <typename Handler>
void GuardedPaint(Handler &&handler) noexcept
{
    GuardedBy(ShowErrorBoxLater, std::forward<Handler>(handler));
}
