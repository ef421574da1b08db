// Compiled as part of the core by the layer test: the Linux implementation is invisible to the core,
// so this include has to fail.
#include "platform/linux/unique_fd.h"
