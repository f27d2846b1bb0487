#include "toolkit/Capture.h"

namespace {

// Who holds the pointer capture in the process, or none.
TCaptureHolder *captureHolder = nullptr;

} // namespace

void CaptureTaken(TCaptureHolder *holder)
{
    captureHolder = holder;
}

void CaptureEnded(TCaptureHolder *holder)
{
    if (captureHolder == holder)
        captureHolder = nullptr;
}

TCaptureHolder *CaptureHolder()
{
    return captureHolder;
}
