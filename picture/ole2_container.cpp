// The compound file: a 512-byte header, then sectors of 2^shift bytes. The
// file allocation table (its sectors listed in the header and in a chain of
// further list sectors) links each sector to the next of its stream; the
// directory (a chain of 128-byte entries) names the streams. Streams below
// the cutoff live in 64-byte mini sectors inside the root entry's stream,
// linked by the mini allocation table.
#include "picture/ole2_container.h"

#include <cstring>

#include "picture/byte_reader.h"

namespace {

constexpr uint8_t OLE2_ID[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr uint32_t HEADER_LIST_ENTRIES = 109;
constexpr uint32_t ENTRY_SIZE = 128;
constexpr uint8_t ENTRY_STREAM = 2;
constexpr uint8_t ENTRY_ROOT = 5;

// The top byte is widened before its shift, which in int could overflow into the sign. The caller
// must have four bytes at p.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Borrows the file's bytes, which must outlive it. ExtractWpgStream fills sectorSize, sectorCount
// and fat in that order, and Sector, Chain and Read depend on them.
struct Container {
    const uint8_t* data;
    size_t size;
    uint32_t shift;
    uint32_t sectorSize;
    uint32_t sectorCount;  // whole sectors the file holds after the header
    std::vector<uint32_t> fat;
    std::string why;

    // Sector 0 follows a header that takes one whole sector, so with 512-byte sectors id 2 starts
    // at 1536. A non-null result has sectorSize readable bytes, because sectorCount leaves out a
    // partial last sector.
    const uint8_t* Sector(uint32_t id) const
    {
        if (id >= sectorCount) return nullptr;
        return data + (static_cast<size_t>(id) + 1) * sectorSize;
    }

    // A chain of sectors from first, in order, at most maxSectors long.
    bool Chain(const std::vector<uint32_t>& table, uint32_t first, uint32_t maxSectors,
               std::vector<uint32_t>* out)
    {
        out->clear();
        uint32_t id = first;
        while (id != END_OF_CHAIN) {
            // No visited sectors are remembered: a loop shows itself by outgrowing maxSectors. The
            // range test comes first and also stops on ids that lie outside the table.
            if (id >= table.size() || out->size() >= maxSectors) {
                why = "a sector chain is broken or loops";
                return false;
            }
            out->push_back(id);
            id = table[id];
        }
        return true;
    }

    bool Read(uint32_t first, uint32_t length, std::vector<uint8_t>* out)
    {
        std::vector<uint32_t> chain;
        // Rounds up: 1000 bytes in 512-byte sectors need 2, the second giving 488. Chain may run
        // one sector longer than needed before it counts as broken.
        uint32_t need = (length + sectorSize - 1) / sectorSize;
        if (!Chain(fat, first, need + 1, &chain) || chain.size() < need) {
            if (why.empty()) why = "a stream is shorter than its size";
            return false;
        }
        out->clear();
        for (uint32_t i = 0; i < need; ++i) {
            const uint8_t* sector = Sector(chain[i]);
            if (!sector) {
                why = "a sector lies beyond the end of the file";
                return false;
            }
            uint32_t take = length - i * sectorSize < sectorSize ? length - i * sectorSize : sectorSize;
            out->insert(out->end(), sector, sector + take);
        }
        return true;
    }
};

}  // namespace

bool LooksLikeOle2(const uint8_t* data, size_t size)
{
    return size >= 8 && std::memcmp(data, OLE2_ID, 8) == 0;
}

bool ExtractWpgStream(const uint8_t* data, size_t size, uint32_t maxBytes,
                      std::vector<uint8_t>* stream, std::string* why)
{
    // 512 bytes cover the fixed header reads below, up to the 109th list entry at 0x4C + 4 * 108.
    if (size < 512 || !LooksLikeOle2(data, size)) {
        *why = "the container's header is cut off";
        return false;
    }
    Container c{data, size, static_cast<uint32_t>(data[0x1E] | data[0x1F] << 8), 0, 0, {}, {}};
    // Checked before it is used as a shift count; sectors are then 512 or 4096 bytes.
    if (c.shift != 9 && c.shift != 12) {
        *why = "sector size 2^" + std::to_string(c.shift) + " is not one the format uses";
        return false;
    }
    c.sectorSize = 1u << c.shift;
    // The header takes the place of sector -1; a last partial sector is not counted.
    c.sectorCount = size < c.sectorSize ? 0 : static_cast<uint32_t>(size / c.sectorSize - 1);
    uint32_t fatSectors = Le32(data + 0x2C);
    uint32_t firstDirectory = Le32(data + 0x30);
    uint32_t cutoff = Le32(data + 0x38);
    uint32_t firstMiniFat = Le32(data + 0x3C);
    uint32_t miniFatSectors = Le32(data + 0x40);
    uint32_t listSector = Le32(data + 0x44);
    if (fatSectors > c.sectorCount) {
        *why = "the allocation table is larger than the file";
        return false;
    }
    // The allocation table's sectors: 109 in the header, then list sectors.
    std::vector<uint32_t> fatIds;
    for (uint32_t i = 0; i < HEADER_LIST_ENTRIES && fatIds.size() < fatSectors; ++i) {
        fatIds.push_back(Le32(data + 0x4C + 4 * i));
    }
    // The last word of a list sector is the id of the next one, so a 512-byte sector lists 127.
    uint32_t perList = c.sectorSize / 4 - 1;
    for (uint32_t hops = 0; fatIds.size() < fatSectors; ++hops) {
        const uint8_t* list = c.Sector(listSector);
        if (!list || hops > c.sectorCount) {
            *why = "the allocation table's list is broken";
            return false;
        }
        for (uint32_t i = 0; i < perList && fatIds.size() < fatSectors; ++i) {
            fatIds.push_back(Le32(list + 4 * i));
        }
        listSector = Le32(list + 4 * perList);
    }
    // The order of fatIds must be kept: the entry for sector n lands at fat[n], so with 128
    // entries to a sector, entry 130 comes from the second.
    for (uint32_t id : fatIds) {
        const uint8_t* sector = c.Sector(id);
        if (!sector) {
            *why = "an allocation table sector lies beyond the end of the file";
            return false;
        }
        for (uint32_t i = 0; i < c.sectorSize / 4; ++i) {
            c.fat.push_back(Le32(sector + 4 * i));
        }
    }
    std::vector<uint32_t> directoryChain;
    if (!c.Chain(c.fat, firstDirectory, c.sectorCount, &directoryChain)) {
        *why = "the directory: " + c.why;
        return false;
    }
    std::vector<uint8_t> miniStream;
    std::vector<uint32_t> miniFat;
    // The mini stream and its table are loaded once, when the first small stream turns up. If that
    // fails, miniFat stays empty and small streams are skipped.
    bool miniRead = false;
    uint32_t rootStart = END_OF_CHAIN;
    uint32_t rootSize = 0;
    // The first pass only finds the root entry, whose stream holds the mini sectors; the second
    // can then read small streams wherever the root stands in the directory.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t id : directoryChain) {
            const uint8_t* sector = c.Sector(id);
            if (!sector) {
                *why = "a directory sector lies beyond the end of the file";
                return false;
            }
            for (uint32_t e = 0; e < c.sectorSize / ENTRY_SIZE; ++e) {
                const uint8_t* entry = sector + e * ENTRY_SIZE;
                uint8_t type = entry[66];
                uint32_t start = Le32(entry + 116);
                uint32_t length = Le32(entry + 120);
                if (pass == 0) {
                    if (type == ENTRY_ROOT) {
                        rootStart = start;
                        rootSize = length;
                    }
                    continue;
                }
                if (type != ENTRY_STREAM || length < 16) {
                    continue;
                }
                // Tested before reading, so a stream over the limit ends the search without being
                // loaded.
                if (length > maxBytes) {
                    *why = "its stream of " + std::to_string(length) + " bytes is over the reader's limit";
                    return false;
                }
                std::vector<uint8_t> bytes;
                if (length >= cutoff) {
                    // A damaged stream is passed over, since a later one may still match.
                    if (!c.Read(start, length, &bytes)) continue;
                } else {
                    if (!miniRead) {
                        miniRead = true;
                        std::vector<uint8_t> table;
                        // The && order matters: miniFatSectors is bounded by the file before it is
                        // multiplied into a length.
                        if (rootSize <= maxBytes && c.Read(rootStart, rootSize, &miniStream) &&
                            miniFatSectors <= c.sectorCount &&
                            c.Read(firstMiniFat, miniFatSectors * c.sectorSize, &table)) {
                            for (size_t i = 0; i + 4 <= table.size(); i += 4) {
                                miniFat.push_back(Le32(table.data() + i));
                            }
                        }
                    }
                    std::vector<uint32_t> chain;
                    // 100 bytes need 2 mini sectors, giving 64 and 36.
                    uint32_t need = (length + 63) / 64;
                    if (!c.Chain(miniFat, start, need + 1, &chain) || chain.size() < need) continue;
                    bool ok = true;
                    for (uint32_t i = 0; i < need && ok; ++i) {
                        // Mini sectors count from the start of the mini stream, with no header to
                        // step over as in Sector.
                        size_t at = static_cast<size_t>(chain[i]) * 64;
                        uint32_t take = length - i * 64 < 64 ? length - i * 64 : 64;
                        if (at + take > miniStream.size()) ok = false;
                        else bytes.insert(bytes.end(), miniStream.begin() + at, miniStream.begin() + at + take);
                    }
                    if (!ok) continue;
                }
                // The first match in directory order wins; stream is untouched until then.
                if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0x57 && bytes[2] == 0x50 &&
                    bytes[3] == 0x43) {
                    *stream = std::move(bytes);
                    return true;
                }
            }
        }
    }
    *why = "it holds no WPG stream";
    return false;
}
