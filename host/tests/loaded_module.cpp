/*
 * Opens the module once, in a static initialiser, and gives each caller the same object even if
 * opening failed.
 */
#include "host/tests/loaded_module.h"

#include <gtest/gtest.h>

#include <string>

const wpghost::FilterModule& LoadedModule()
{
    static wpghost::FilterModule module;
    static bool loaded = [] {
        std::string message;
        bool ok = wpghost::OpenFilterModule(&module, "", &message);
        EXPECT_TRUE(ok) << message;
        return ok;
    }();
    (void)loaded;
    return module;
}
