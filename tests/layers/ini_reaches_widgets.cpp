// Must not compile: the INI file object sees no widget.
#include "toolkit/Form.h"
