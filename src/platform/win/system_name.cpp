/*
 * Names the running platform with the fixed lowercase string "windows".
 */
#include "platform/platform.h"

namespace tallowmere::platform {

const char* system_name() { return "windows"; }

}  // namespace tallowmere::platform
