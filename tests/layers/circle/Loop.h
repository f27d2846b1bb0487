// One side of a circle the check of include circles must find: Ring.h includes this header.
#pragma once
