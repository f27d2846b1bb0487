#include "bench/FirstFrame.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

// A bare Qt window of floormap's size showing the map.bmp beside the
// executable, ending after its first painted frame.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QuitAfterFirstFrame quit;
    QLabel window;
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setPixmap(QPixmap(QCoreApplication::applicationDirPath() + QStringLiteral("/map.bmp")));
    window.move(89, 111);
    window.resize(658, 371);
    window.show();
    return application.exec();
}
