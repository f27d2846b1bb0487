#pragma once

#include <cerrno>

// Runs a POSIX call again while a signal interrupts it (-1 with EINTR);
// returns its last result.
template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}
