#include "host/wpg_diagnosis.h"

#include "host/host_files.h"

namespace {

constexpr uint32_t HEADER_SIZE = 16;
constexpr uint8_t WPG_ID[4] = {0xFF, 0x57, 0x50, 0x43};

}  // namespace

std::string DiagnoseHeader(const uint8_t* header, uint32_t length)
{
    bool identified = length >= 4;
    for (uint32_t i = 0; i < 4 && i < length; ++i) {
        identified = identified && header[i] == WPG_ID[i];
    }
    if (!identified) {
        return length == 0 ? "not a WPG file: the file is empty" : "not a WPG file";
    }
    if (length < HEADER_SIZE) {
        return "damaged WPG file: the file header is cut short (" + std::to_string(length) +
               " of 16 bytes)";
    }
    if (header[10] != 1) {
        return "WPG version " + std::to_string(header[10]) + " is not supported, only version 1";
    }
    return "damaged WPG file: no complete bitmap record before its end";
}

std::string DiagnoseOpenFile(int32_t handle, uintptr_t user)
{
    uint8_t header[HEADER_SIZE] = {};
    uint32_t length = 0;
    if (HostSeek(handle, 0, SEEK_FROM_START, user) == 0) {
        length = HostRead(handle, header, HEADER_SIZE, user);
        if (length > HEADER_SIZE) {
            return "cannot read: " + SystemErrorText(reinterpret_cast<HostFiles*>(user)->lastError);
        }
    }
    return DiagnoseHeader(header, length);
}
