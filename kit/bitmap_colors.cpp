// Palette installation: the entries are copied into the table the host's
// bitmap description points to (its palette field), at most 256 of them.
#include <cstring>

#include "context/kit_runtime.h"
#include "filter/bitmap_description.h"

extern "C" void STDCALL KitSetBitmapColors(BitmapDescription* bitmap, const uint8_t* palette,
                                           int32_t count)
{
    if (bitmap == nullptr || bitmap->palette == nullptr || palette == nullptr || count <= 0) {
        return;
    }
    if (count > PALETTE_ENTRIES) {
        count = PALETTE_ENTRIES;
    }
    std::memcpy(bitmap->palette, palette, static_cast<size_t>(count) * PALETTE_ENTRY_SIZE);
}
