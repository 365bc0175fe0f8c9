// The filter module for the host tests, loaded from the program's directory
// on first use and left loaded: the process's end unloads it.
#pragma once

#include "host/filter_module.h"

const wpghost::FilterModule& LoadedModule();
