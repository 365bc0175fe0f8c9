// Opening an input image for encoding, its format told by its first bytes,
// as a row source (host/row_source.h):
//
// - PNG, BMP (uncompressed) and PNM/PAM are read from the file a row at a
//   time as the save asks for them; interlaced PNG and RLE BMP are decoded
//   whole on the first pass (one byte per pixel, three for RGB);
// - WPG is loaded whole through the module (one byte per pixel);
// - JPEG (checked whole, then decoded by stb and turned by its EXIF
//   orientation), GIF (its first frame) and TGA are decoded whole, three
//   bytes per pixel (one for grey), with the whole file in memory while
//   they are decoded.
//
// Transparency is laid over white; the resolution comes from PNG's pHYs,
// BMP's pixels per metre and JPEG's JFIF density, else 96 dpi.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/row_source.h"
#include "host/wpg_host.h"

struct InputReaders;

struct InputImage {
    InputImage();
    InputImage(const InputImage&) = delete;
    InputImage& operator=(const InputImage&) = delete;
    ~InputImage();

    wpghost::RowSource source{};
    std::string format;   // "PNG", "BMP", "PNM", "PAM", "WPG", "JPEG", "GIF", "TGA"
    std::string notes;    // for -v: what was left out or turned, else empty
    std::string error;    // after a failed readRow: what is wrong with the file
    std::unique_ptr<InputReaders> readers;
};

// False with a message when the file cannot be opened or is not an image
// the tool reads. The session loads WPG files.
bool OpenImageFile(wpghost::HostSession* session, const std::string& path, InputImage* input, std::string* message);
