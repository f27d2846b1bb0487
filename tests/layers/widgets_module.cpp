// Compiles through Qt's include root, which every Qt library shares, but must not link in the
// base or INI layer: neither links Qt Widgets.
#include <QtWidgets/QLabel>

int main()
{
    QLabel label;
    return int(label.text().size());
}
