#include "toolkit/Application.h"
#include "toolkit/MarkerAccessible.h"
#include "toolkit/ThreadCheck.h"
#include "unit1/unit1.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

// floormap: one window with the floor plan and its computer markers.
int main(int argc, char **argv)
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN); // a save past a file-size limit fails with EFBIG instead of ending the program
#endif
    try {
        // The program has no command line: Qt hears only the program's name, so
        // none of its options (-platform, -reverse, -qwindowtitle, -stylesheet,
        // -session, ...) applies. Its environment variables still do.
        int qtArgc = std::min(argc, 1);
        RequireThreads();
        std::optional<ThreadFailureWatch> threads(std::in_place); // until the window is up
        TApplication application(qtArgc, argv);
        QAccessible::installFactory(MakeAccessibleInterface);
        TForm1 form;
        form.show();
        threads.reset();
        return application.exec();
    } catch (const std::exception &e) {
        // Only the start can end here, when no thread can be had or the window
        // cannot be built (every handler shows its own errors): with no window
        // to show a box in, the program ends.
        std::fprintf(stderr, "floormap: %s\n", e.what());
        return EXIT_FAILURE;
    }
}
