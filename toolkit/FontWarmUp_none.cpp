#include "toolkit/FontWarmUp.h"

// Where the system's font list is not read through a font library of its own
// (Windows), the window's first font lookup has nothing to wait for: no
// warm-up runs.

FontWarmUp::FontWarmUp() = default;

FontWarmUp::~FontWarmUp() = default;

void FontWarmUp::Wait() {}
