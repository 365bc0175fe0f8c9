// The resolution an image file records, where its format has one: PNG's
// pHYs chunk (per metre), BMP's pixels per metre, JPEG's JFIF density (per
// inch or per centimetre). Also the reverse, for the files the tool writes.
#pragma once

#include <cstdint>
#include <vector>

struct Resolution {
    int32_t x = 0;  // dots per inch; 0 when the file records none
    int32_t y = 0;
};

Resolution FindResolution(const std::vector<uint8_t>& file);

// Dots per inch to pixels per metre and back, rounded.
int32_t DpiToPixelsPerMetre(int32_t dpi);
int32_t PixelsPerMetreToDpi(int32_t perMetre);

// Adds a pHYs chunk after the IHDR chunk of a PNG file that has none.
void AddPngResolution(std::vector<uint8_t>* png, Resolution resolution);

// Sets the pixels per metre of a BMP file with a 40-byte or longer header.
void SetBmpResolution(std::vector<uint8_t>* bmp, Resolution resolution);
