// The filter module for the module tests, loaded as the host library loads
// it (host/filter_module.h).
#pragma once

#include "host/module_operations.h"

// Whether the module is mapped into the process.
bool FilterModuleMapped();

// The module loaded once for the whole test program.
const wpghost::FilterModule& SharedFilterModule();
