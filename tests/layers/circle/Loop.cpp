// Uses the other side of the circle.
#include "circle/Loop.h"
#include "circle/Ring.h"
