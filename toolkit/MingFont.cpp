#include "toolkit/MingFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont MingFont(int pixelSize)
{
    // Asking for a face that is installed spares the font system a search
    // for one that is not. AR PL UMing's own Latin letters read badly at 16
    // pixels ("load" looks like "1oad"); Liberation Serif has the thin serif
    // letters of a Ming face and leaves Chinese text to AR PL UMing.
    // Windows names the face "細明體" in Chinese and "MingLiU" elsewhere.
    for (const QString &ming : {QStringLiteral("細明體"), QStringLiteral("MingLiU")}) {
        if (QFontDatabase::hasFamily(ming)) {
            QFont font(ming);
            font.setPixelSize(pixelSize);
            return font;
        }
    }
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("AR PL UMing TW")});
    font.setPixelSize(pixelSize);
    return font;
}
