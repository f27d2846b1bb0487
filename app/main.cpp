#include "toolkit/Application.h"
#include "unit1/unit1.h"

// floormap: one window with the floor plan and its computer markers.
int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TForm1 form;
    form.show();
    return application.exec();
}
