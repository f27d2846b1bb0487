#include "toolkit/Application.h"
#include "toolkit/FontWarmUp.h"
#include "unit1/unit1.h"

// floormap: one window with the floor plan and its computer markers.
int main(int argc, char **argv)
{
    FontWarmUp fonts;
    TApplication application(argc, argv);
    fonts.Wait();
    TForm1 form;
    form.show();
    return application.exec();
}
