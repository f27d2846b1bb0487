// Must not compile in the base or INI layer: no include root of theirs holds the widget layer.
#include "toolkit/Form.h"
