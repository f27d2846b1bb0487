#include "toolkit/StartFailure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void EndFailedStart(const char *reason) noexcept
{
    std::fputs("floormap: ", stderr);
    // Each run between line breaks as it stands, "\r\n" and "\n" alike a space.
    for (const char *run = reason; *run != '\0';) {
        const std::size_t length = std::strcspn(run, "\r\n");
        std::fprintf(stderr, "%.*s", int(length), run);
        run += length;
        if (*run == '\n')
            std::fputc(' ', stderr);
        if (*run != '\0')
            ++run;
    }
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}
