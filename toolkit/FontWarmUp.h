#pragma once

#include <thread>

// Reads the system's font configuration and font list on a thread of its
// own while the application object starts, so that the window's first use
// of its font does not wait for it. The font library guards its own state;
// nothing of ours is shared with the thread.
class FontWarmUp final
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    // Waits until the font configuration is read.
    void Wait();

private:
    std::thread m_thread;
};
