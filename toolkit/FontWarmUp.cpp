#include "toolkit/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <new>
#include <system_error>

namespace {

// Loads the font configuration and lists the fonts once, as the window's
// first font lookup would.
void warmUp() noexcept
{
    if (!FcInit())
        return;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    if (pattern && objects)
        if (FcFontSet *fonts = FcFontList(nullptr, pattern, objects))
            FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
}

} // namespace

FontWarmUp::FontWarmUp()
{
    // The warm-up only saves time: when the system has no thread to give
    // (a process limit, no room for the thread's stack), the window reads the
    // fonts itself when it first needs them.
    try {
        m_thread = std::thread(warmUp);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
}

FontWarmUp::~FontWarmUp()
{
    Wait();
}

void FontWarmUp::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
