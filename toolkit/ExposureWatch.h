#pragma once

class TMarkerPanel;

// Ends the panel's pointer capture whenever its window stops being shown on
// the screen (unmapped or minimized by the window system): the window system
// then takes the pointer grab away without a word to the widgets. Watches the
// window the panel is shown in; called each time the panel is shown.
void WatchExposure(TMarkerPanel *panel);
