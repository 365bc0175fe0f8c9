// Load and save of a benchmark image through the module's exports, as a
// host calls them: the save's get-row copies each row from memory, the
// load's row callback reads every byte of each row it is handed.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/bench_images.h"
#include "context/thread_context.h"
#include "filter/exports.h"

// Saves image to fileName through the settings' file functions.
int32_t SaveThroughModule(SaveFunction save, const ThreadContext* settings, const char* fileName,
                          const BenchImage& image);

// Loads fileName, which holds an image of image's size and depth, reading
// readBufferSize bytes at a time. With rows non-null every row is copied
// there (rows of image.rowBytes); otherwise each is only read. *checksum
// (may be null) gets a sum over every byte delivered.
int32_t LoadThroughModule(LoadFunction load, const ThreadContext* settings, const char* fileName,
                          const BenchImage& image, uint32_t readBufferSize,
                          std::vector<uint8_t>* rows, uint32_t* checksum);
