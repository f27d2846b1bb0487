#include "bench/FirstFrame.h"
#include "toolkit/Application.h"
#include "unit1/unit1.h"

// floormap as it starts, ending after its first painted frame.
int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    QuitAfterFirstFrame quit;
    TForm1 form;
    form.show();
    return application.exec();
}
