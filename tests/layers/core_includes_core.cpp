// Control for the layer test: the same compilation succeeds for a header of the core itself.
#include "scan/tree.h"
