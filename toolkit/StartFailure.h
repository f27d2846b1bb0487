#pragma once

// Ends a start that failed, before the window is up: one line on standard
// error, "floormap: REASON", each line break of reason a space, and
// EXIT_FAILURE, with no destructor run. Allocates nothing, so that it can
// tell of a want of memory.
[[noreturn]] void EndFailedStart(const char *reason) noexcept;
