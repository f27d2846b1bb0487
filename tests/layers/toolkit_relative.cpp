// Would compile from base/ or ini/, since a quoted include is looked for beside the file first:
// only the check of the sources stops it.
#include "../toolkit/Capture.h"
