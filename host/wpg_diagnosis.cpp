/*
 * Diagnoses an open WPG file in two stages. The header bytes are checked for the identifier and
 * version, and only if they pass are the records walked, up to a bitmap record, an end record or a
 * fault. The reads share one handle and the host's file functions, and a read error noted during
 * the walk outranks whatever the walk concluded.
 */
#include "host/wpg_diagnosis.h"

#include <algorithm>

#include "codec/wpg_format.h"
#include "host/host_files.h"

namespace wpghost {

namespace {

constexpr uint32_t READ_FAILED = 0xFFFFFFFFu;
constexpr int32_t SEEK_FROM_END = 2;
constexpr uint32_t BITMAP_FIELDS = 10;  // width, height, depth, x and y resolution

std::string At(int64_t offset)
{
    return "byte " + std::to_string(offset);
}

// Reads the records from offset 16 as the module walks them, to tell where
// and how the walk to the first bitmap fails.
struct RecordWalk {
    int32_t handle;
    uintptr_t user;
    int64_t fileBytes;
    bool readFailed = false;

    // count bytes at offset; false when fewer are there.
    bool Read(int64_t offset, uint8_t* bytes, uint32_t count)
    {
        // HostSeek takes a 32-bit offset, so a position beyond INT32_MAX counts as missing bytes,
        // not as a read error.
        if (offset > INT32_MAX ||
            HostSeek(handle, static_cast<int32_t>(offset), SEEK_FROM_START, user) < 0) {
            return false;
        }
        uint32_t got = HostRead(handle, bytes, count, user);
        // Stays set once a read fails. The return value alone cannot tell an error from a short
        // file, so DiagnoseOpenFile looks at this flag afterwards.
        readFailed = readFailed || got == READ_FAILED;
        return got == count;
    }
};

WpgDiagnosis Found(WpgFault fault, std::string message)
{
    return WpgDiagnosis{fault, std::move(message)};
}

WpgDiagnosis WalkRecords(RecordWalk* walk)
{
    int64_t offset = WPG_FIRST_RECORD;
    for (;;) {
        uint8_t type = 0;
        if (!walk->Read(offset, &type, 1)) {
            // The record before claimed bytes up to here: the file ends
            // somewhere before them.
            return Found(WpgFault::Truncated, "truncated WPG file: it ends before " + At(offset) +
                                                  ", where the next record would begin, before any bitmap record");
        }
        // The end record is known by its type byte alone; its length is never read.
        if (type == WPG_RECORD_END) {
            return Found(WpgFault::NoBitmap,
                         "no bitmap in this WPG file (vector graphics only): its records end at " +
                             At(offset));
        }
        uint8_t field[5] = {};
        uint32_t fieldSize = 1;
        uint32_t dataLength = 0;
        // The length has three forms: one byte that is the length itself, an escape byte with one
        // 16-bit word, or an escape byte with two words when the first has the long flag. Each
        // longer form is read again from offset + 1, so field[0] stays the escape and the words
        // start at field + 1.
        bool lengthRead = walk->Read(offset + 1, field, 1);
        if (lengthRead && field[0] == WPG_LENGTH_ESCAPE) {
            lengthRead = walk->Read(offset + 1, field, 3);
            fieldSize = 3;
            if (lengthRead && (ReadLe16(field + 1) & WPG_LENGTH_LONG_FLAG) != 0) {
                lengthRead = walk->Read(offset + 1, field, 5);
                fieldSize = 5;
            }
        }
        if (!lengthRead) {
            return Found(WpgFault::Truncated,
                         "truncated WPG file: it ends inside the length of the record at " + At(offset));
        }
        if (fieldSize == 1) {
            dataLength = field[0];
        } else if (fieldSize == 3) {
            dataLength = ReadLe16(field + 1);
        } else {
            // The high word comes first, with its flag bit cleared: a high word of 1 and a low
            // word of 2 make 65538.
            dataLength = (static_cast<uint32_t>(ReadLe16(field + 1) & ~WPG_LENGTH_LONG_FLAG) << 16) |
                         ReadLe16(field + 3);
        }
        // One type byte precedes the length field. A record at 16 with the one-byte length 20 has
        // its data at 18 and the next record at 38.
        int64_t dataStart = offset + 1 + fieldSize;
        if (type == WPG_RECORD_BITMAP1 || type == WPG_RECORD_BITMAP2) {
            // The second bitmap type carries a prefix before the same ten bytes of fields.
            int64_t fields = dataStart + (type == WPG_RECORD_BITMAP2 ? WPG_BITMAP2_PREFIX : 0);
            if (fields + BITMAP_FIELDS > walk->fileBytes) {
                return Found(WpgFault::Truncated,
                             "truncated WPG file: it ends inside the fields of the bitmap record at " +
                                 At(offset));
            }
            break;  // the walk itself would have succeeded
        }
        int64_t end = dataStart + dataLength;
        if (type == WPG_RECORD_COLOR_MAP) {
            uint8_t counts[4];
            if (!walk->Read(dataStart, counts, 4)) {
                return Found(WpgFault::Truncated,
                             "truncated WPG file: it ends inside the colour map at " + At(offset));
            }
            uint32_t start = ReadLe16(counts);
            uint32_t count = ReadLe16(counts + 2);
            // Only entries that fit in the palette have to be present in the file. Testing start
            // first also keeps the unsigned subtraction from wrapping round.
            uint32_t kept = start >= WPG_PALETTE_ENTRIES ? 0 : std::min(count, WPG_PALETTE_ENTRIES - start);
            if (dataStart + 4 + WPG_PALETTE_ENTRY_SIZE * int64_t{kept} > walk->fileBytes) {
                return Found(WpgFault::Truncated,
                             "truncated WPG file: it ends inside the colour map at " + At(offset));
            }
        }
        // The next record must lie where HostSeek can reach. Even an empty record moves the offset
        // on by two bytes, so the loop ends.
        if (end > INT32_MAX || end <= offset) {
            return Found(WpgFault::Damaged, "damaged WPG file: the record at " + At(offset) +
                                                " has a length that reaches no further record");
        }
        offset = end;
    }
    return Found(WpgFault::Damaged, "damaged WPG file: no complete bitmap record before its end");
}

}  // namespace

WpgDiagnosis DiagnoseHeader(const uint8_t* header, uint32_t length)
{
    // Fewer than four bytes can never identify a file: three correct ones still give NotWpg, while
    // four to fifteen with the right identifier give Truncated.
    bool identified = length >= 4;
    for (uint32_t i = 0; i < 4 && i < length; ++i) {
        identified = identified && header[i] == WPG_FILE_ID[i];
    }
    if (!identified) {
        return Found(WpgFault::NotWpg, length == 0 ? "not a WPG file: the file is empty" : "not a WPG file");
    }
    if (length < WPG_FILE_HEADER_SIZE) {
        return Found(WpgFault::Truncated, "damaged WPG file: the file header is cut short (" +
                                              std::to_string(length) + " of 16 bytes)");
    }
    if (header[WPG_MAJOR_VERSION_OFFSET] != WPG_MAJOR_VERSION) {
        return Found(WpgFault::Unsupported,
                     "WPG version " + std::to_string(header[WPG_MAJOR_VERSION_OFFSET]) +
                         " is not supported, only version 1");
    }
    return Found(WpgFault::None, {});
}

WpgDiagnosis DiagnoseOpenFile(int32_t handle, uintptr_t user)
{
    uint8_t header[WPG_FILE_HEADER_SIZE] = {};
    uint32_t length = 0;
    // Seeking to the end yields the file's size, which the walk later uses as its bound; the
    // position must then return to 0 before the header is read.
    int32_t fileBytes = HostSeek(handle, 0, SEEK_FROM_END, user);
    if (fileBytes >= 0 && HostSeek(handle, 0, SEEK_FROM_START, user) == 0) {
        length = HostRead(handle, header, WPG_FILE_HEADER_SIZE, user);
    }
    // A failed read returns 0xFFFFFFFF, which is larger than the header, so the length comparison
    // catches it too.
    if (fileBytes < 0 || length > static_cast<uint32_t>(WPG_FILE_HEADER_SIZE)) {
        return Found(WpgFault::Unreadable,
                     "cannot read: " + SystemErrorText(reinterpret_cast<HostFiles*>(user)->lastError));
    }
    WpgDiagnosis diagnosis = DiagnoseHeader(header, length);
    if (diagnosis.fault != WpgFault::None) {
        return diagnosis;
    }
    RecordWalk walk{handle, user, fileBytes};
    diagnosis = WalkRecords(&walk);
    // To WalkRecords a failed read looks like a file that ends early, so its verdict is replaced
    // by the system's error.
    if (walk.readFailed) {
        return Found(WpgFault::Unreadable,
                     "cannot read: " + SystemErrorText(reinterpret_cast<HostFiles*>(user)->lastError));
    }
    return diagnosis;
}

}  // namespace wpghost
