#include "toolkit/Application.h"
#include "toolkit/MarkerAccessible.h"
#include "unit1/unit1.h"

#include <QAccessible>

#include <csignal>
#include <memory>

// floormap: one window with the floor plan and its computer markers.
int main(int argc, char **argv)
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN); // a save past a file-size limit fails with EFBIG instead of ending the program
#endif
    return RunApplication(argc, argv, [] {
        QAccessible::installFactory(MakeAccessibleInterface);
        return std::make_unique<TForm1>();
    });
}
