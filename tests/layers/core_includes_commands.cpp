// Compiled as part of the core by the layer test: a core file must not see the commands layer,
// so this include has to fail.
#include "commands/router.h"
