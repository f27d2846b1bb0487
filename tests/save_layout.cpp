// save_layout PATH COUNT: saves a layout of COUNT markers to the layout file
// at PATH through the INI file object, as a click on "ok" does, in a process
// of its own; exits with 0 when the save worked. tst_inifile runs it under
// strace to see the system calls of a save.

#include "base/Errors.h"
#include "ini/IniFile.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_layout PATH COUNT\n");
        return 2;
    }
    const int count = QByteArray(argv[2]).toInt();
    try {
        TIniFile ini(QFile::decodeName(argv[1]));
        ini.WriteInteger(u"sys", u"count", count);
        for (int n = 1; n <= count; ++n) {
            const QString section = QStringLiteral("PC%1").arg(n);
            ini.WriteString(section, u"caption", section);
            ini.WriteInteger(section, u"left", 10 + 55 * ((n - 1) % 9));
            ini.WriteInteger(section, u"top", 10 + 40 * ((n - 1) / 9));
            ini.WriteInteger(section, u"width", 50);
            ini.WriteInteger(section, u"height", 30);
        }
        ini.UpdateFile();
    } catch (const Exception &e) {
        std::fprintf(stderr, "save_layout: %s\n", e.what());
        return 1;
    }
    return 0;
}
