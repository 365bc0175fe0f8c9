// The colours a version-1 file's indices take before (or without) a colour
// map: sixteen standard colours, a grey ramp, nine rings of 24 hues and eight
// blacks, the table a viewer of the format shows.
#pragma once

#include "picture/picture.h"

void FillDefaultPalette(PictureColor palette[256]);
