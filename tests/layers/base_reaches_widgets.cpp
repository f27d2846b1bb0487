// Must not compile: the base layer sees no widget.
#include "toolkit/Form.h"
