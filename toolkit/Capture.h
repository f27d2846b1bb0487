#pragma once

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

// The record of who holds the pointer capture: taken by holder, or ended by
// it (an end by another than the holder leaves the record).
void CaptureTaken(TCaptureHolder *holder);
void CaptureEnded(TCaptureHolder *holder);
// The holder of the capture, or none.
TCaptureHolder *CaptureHolder();
