#pragma once

#include <QFont>

// The window's font at the given character height: "細明體" where it is
// installed (under its Chinese name or its English name "MingLiU"), else
// the Ming face AR PL UMing TW for Chinese text with Liberation Serif before
// it for Latin letters.
QFont MingFont(int pixelSize);
