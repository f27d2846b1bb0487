// The other side of the circle.
#pragma once

#include "circle/Loop.h"
