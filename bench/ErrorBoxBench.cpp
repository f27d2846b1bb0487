#include "bench/Bench.h"

#include "base/Errors.h"
#include "base/IntText.h"
#include "toolkit/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

// The conversion error's box for 16,000 combining accents pasted into the
// count box against its box for a short text: each a real message box,
// shown, laid out and painted as the error box shows it, then closed. The
// quote ends after 256 accents stacked on one character, which take some
// 6 ms to lay out, a dozen short boxes; the whole 16,000 took seconds.
namespace {

// The error box's text for the conversion error of typed.
QString conversionErrorText(const QString &typed)
{
    try {
        StrToInt(typed);
    } catch (const EConvertError &e) {
        return ErrorBoxText(e.message());
    }
    return {};
}

// The time of showing, laying out and painting a box with text, once.
double boxSeconds(const QString &text)
{
    return bench::medianSeconds(7, [&] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("floormap"), text, QMessageBox::Ok);
        box.show();
        box.repaint();
        QApplication::processEvents();
        box.close();
    });
}

const bench::Section errorBox("error-box", [] {
    const QString accents = conversionErrorText(QString(16000, QChar(0x0301)));
    const QString shortText = conversionErrorText(QStringLiteral("abc"));
    boxSeconds(shortText); // the first box loads what every box uses
    const double ours = boxSeconds(accents);
    const double theirs = boxSeconds(shortText);
    bench::report("error box, 16,000 accents typed", ours, "box for \"abc\"", theirs, 20.0);
});

} // namespace
