#pragma once

class QWidget;
class TCaptureHolder;

// Ends the holder's pointer capture whenever the widget's window stops being
// shown on the screen (unmapped or minimized by the window system): the
// window system then takes the pointer grab away without a word to the
// widgets. Watches the window the widget is shown in; called each time the
// widget is shown.
void WatchExposure(QWidget *widget, TCaptureHolder &holder);
