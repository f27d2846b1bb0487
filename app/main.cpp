#include "toolkit/Application.h"
#include "toolkit/FontWarmUp.h"
#include "toolkit/MarkerAccessible.h"
#include "unit1/unit1.h"

#include <algorithm>

// floormap: one window with the floor plan and its computer markers.
int main(int argc, char **argv)
{
    // The program has no command line: Qt hears only the program's name, so
    // none of its options (-platform, -reverse, -qwindowtitle, -stylesheet,
    // -session, ...) applies. Its environment variables still do.
    int qtArgc = std::min(argc, 1);
    FontWarmUp fonts;
    TApplication application(qtArgc, argv);
    QAccessible::installFactory(OurAccessibleInterface);
    fonts.Wait();
    TForm1 form;
    form.show();
    return application.exec();
}
