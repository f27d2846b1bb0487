// Must not compile in the base or INI layer: Qt Widgets' folder is on no include path of theirs.
#include <QWidget>
