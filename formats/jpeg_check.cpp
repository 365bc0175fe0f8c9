/*
 * Checks that a JPEG file is whole by reading the codes of its scans, without rebuilding a pixel.
 * Checker::Run goes from marker to marker and hands each segment to its method. Tables, frame
 * header and restart interval are kept in the Checker, and a scan uses what stands there when it
 * begins, so they must come before it. Scan takes its bits from a Bits, which stops at a marker,
 * and leaves the AC coefficients to one of three block methods. The first failure ends the check,
 * with its reason in error.
 */
#include "formats/jpeg_check.h"

#include <algorithm>
#include <new>

namespace {

std::string Hex(uint8_t byte)
{
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 15]};
}

// A code table in canonical form: the codes of one length are consecutive numbers, so the first
// and last of each length are enough to find a symbol. With two codes of length 2 and one of
// length 3, length 2 has codes 0 to 1 from index 0, and length 3 has code 4 at index 2.
struct Huffman {
    bool defined = false;
    int32_t maxCode[17] = {};  // the largest code of each length, -1 when none
    int32_t firstCode[17] = {};
    int32_t firstIndex[17] = {};
    uint8_t values[256] = {};
};

// One colour component. A scan of this component alone codes wide x high blocks, while a scan of
// several codes whole MCUs and so paddedWide x paddedHigh. set has a place for each padded block,
// so both kinds of scan find a block at the same index.
struct Component {
    uint32_t id = 0, h = 0, v = 0, table = 0;
    uint32_t wide = 0, high = 0;      // blocks holding the component's samples
    uint32_t paddedWide = 0, paddedHigh = 0;  // blocks of whole MCUs
    // Set at the end of a scan that codes DC values for the first time; refinement and AC scans
    // are refused before that.
    bool dcSeen = false;
    std::vector<uint64_t> set;        // progressive: the coefficients set so far, a bit each
};

// Bits of entropy-coded data, up to the next marker.
struct Bits {
    Bits(const std::vector<uint8_t>& bytes, size_t start) : file(bytes), at(start) {}

    const std::vector<uint8_t>& file;
    size_t at;
    // The low count bits are still unread. Bits already taken may remain above them, and Get masks
    // these off.
    uint32_t buffer = 0;
    int32_t count = 0;
    bool stopped = false;  // at a marker or the file's end

    // Adds one byte to the buffer. In the data FF 00 stands for the byte FF, and FF before
    // anything else ends the data. Once stopped it stays so until Scan clears the flag at a
    // restart marker.
    bool Fill()
    {
        if (stopped || at >= file.size()) {
            stopped = true;
            return false;
        }
        uint8_t byte = file[at];
        if (byte == 0xFF) {
            if (at + 1 < file.size() && file[at + 1] == 0x00) {
                at += 2;
            } else {
                stopped = true;  // a marker (or fill before one): at stays on its FF
                return false;
            }
        } else {
            ++at;
        }
        // Get asks for a byte only while it holds fewer than 16 bits, so at most 23 are held and
        // 32 are enough.
        buffer = buffer << 8 | byte;
        count += 8;
        return true;
    }

    // n bits (0 to 16), or -1 when the data ends first.
    int32_t Get(int32_t n)
    {
        // Bytes are taken only when bits are short, so at is never further than just past the byte
        // of the last bit used. Scan relies on this to find where its data ends.
        while (count < n) {
            if (!Fill()) return -1;
        }
        // With the 8 bits 10110010 held, Get(3) leaves count at 5 and returns 101, which is 5.
        // Get(0) takes nothing and returns 0.
        count -= n;
        return static_cast<int32_t>((buffer >> count) & ((1u << n) - 1));
    }

    // A Huffman symbol: -1 when the data ends first, -2 for a code the table lacks.
    int32_t Decode(const Huffman& h)
    {
        int32_t code = 0;
        // Adds a bit at a time until the code is no larger than the last one of its length. In a
        // table with two codes of length 2 and one of length 3, the bits 100 give 1 (no codes of
        // length 1), 2 (above 1) and 4, which is values[2 + 4 - 4]. A length without codes has -1
        // as its maximum and never matches.
        for (int32_t length = 1; length <= 16; ++length) {
            int32_t bit = Get(1);
            if (bit < 0) return -1;
            code = code << 1 | bit;
            if (code <= h.maxCode[length]) return h.values[h.firstIndex[length] + code - h.firstCode[length]];
        }
        return -2;
    }
};

// One block's codes, as the decoder reads them; Ended when the data (or its
// code table) runs out, Failed with the reason set.
enum class Step { Done, Ended, Failed };

// The state of one check. The block methods return a Step instead of a bool because Scan words the
// message for data that ends, which needs the block's row, while a Failed step has already set its
// own.
struct Checker {
    explicit Checker(const std::vector<uint8_t>& bytes) : file(bytes) {}

    const std::vector<uint8_t>& file;
    // Starts past the two bytes of the SOI marker, which Run checks first.
    size_t at = 2;
    // Only whether each table has been defined: no coefficient is multiplied, so the values are
    // not kept.
    bool quantisation[4] = {};
    Huffman dc[4], ac[4];
    bool frame = false, progressive = false;
    uint32_t width = 0, height = 0, count = 0, hMax = 1, vMax = 1, mcuWide = 0, mcuHigh = 0;
    Component components[4];
    // Units between two restart markers; 0 when there are none.
    uint32_t restart = 0;
    // Scans finished. Messages name the current one as scans + 1, and an EOI marker is accepted
    // only when this is above 0.
    int32_t scans = 0;
    std::string error;

    bool Fail(const std::string& reason)
    {
        error = "damaged JPEG file: " + reason;
        return false;
    }

    Step Failed(const std::string& reason)
    {
        Fail(reason);
        return Step::Failed;
    }

    static uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

    bool Tables(const uint8_t* p, uint32_t length);
    bool Quantisation(const uint8_t* p, uint32_t length);
    bool Frame(uint8_t marker, const uint8_t* p, uint32_t length);
    bool Scan(const uint8_t* p, uint32_t length);
    Step SequentialBlock(Bits* bits, const Huffman& table);
    Step FirstAcBlock(Bits* bits, const Huffman& table, uint32_t start, uint32_t end, uint32_t low,
                           uint64_t* set, uint32_t* eobRun);
    Step RefineAcBlock(Bits* bits, const Huffman& table, uint32_t start, uint32_t end, uint64_t* set,
                            uint32_t* eobRun);
    bool Run();
};

bool Checker::Quantisation(const uint8_t* p, uint32_t length)
{
    // One segment may hold several tables in a row. Each is a byte of precision and number, then
    // 64 values of 1 or 2 bytes: 65 or 129 bytes in all.
    while (length > 0) {
        const uint32_t precision = p[0] >> 4, id = p[0] & 15;
        const uint32_t size = 1 + 64 * (precision + 1);
        if (precision > 1 || id > 3) return Fail("a quantisation table numbered " + std::to_string(id) +
                                                 " of precision " + std::to_string(precision));
        if (length < size) return Fail("a quantisation table longer than its segment");
        quantisation[id] = true;
        p += size;
        length -= size;
    }
    return true;
}

bool Checker::Tables(const uint8_t* p, uint32_t length)
{
    while (length > 0) {
        if (length < 17) return Fail("a Huffman table longer than its segment");
        const uint32_t kind = p[0] >> 4, id = p[0] & 15;
        if (kind > 1 || id > 3) return Fail("a Huffman table of class " + std::to_string(kind) + " numbered " +
                                            std::to_string(id));
        // A later table with the same class and number replaces the earlier one for the scans that
        // follow.
        Huffman& h = kind == 0 ? dc[id] : ac[id];
        uint32_t symbols = 0;
        int32_t code = 0;
        // Gives out the codes in order of length: each length goes on from the code after the last
        // one, with a 0 bit added.
        for (int32_t bits = 1; bits <= 16; ++bits) {
            const uint32_t n = p[bits];
            h.firstCode[bits] = code;
            h.firstIndex[bits] = static_cast<int32_t>(symbols);
            h.maxCode[bits] = n > 0 ? code + static_cast<int32_t>(n) - 1 : -1;
            symbols += n;
            code += static_cast<int32_t>(n);
            // There are only 2^bits codes of a length. Two codes of length 1 bring code to 2,
            // which just fits; it becomes 4, and one more code of length 2 makes 5, above 4. The
            // limit of 256 symbols keeps the copy below inside values.
            if (symbols > 256 || code > (1 << bits)) {
                return Fail("a Huffman table with more codes than its lengths hold");
            }
            code <<= 1;
        }
        // The count of symbols is known only now, so this comes before they are read.
        if (length < 17 + symbols) return Fail("a Huffman table longer than its segment");
        for (uint32_t i = 0; i < symbols; ++i) h.values[i] = p[17 + i];
        h.defined = true;
        p += 17 + symbols;
        length -= 17 + symbols;
    }
    return true;
}

// Reads the image's size and its components' sampling, and works out how many blocks a scan must
// hold. marker is needed only to tell a progressive file (0xC2) from a sequential one.
bool Checker::Frame(uint8_t marker, const uint8_t* p, uint32_t length)
{
    if (frame) return Fail("a second frame header");
    if (length < 6) return Fail("a frame header of the wrong length");
    if (p[0] != 8) return Fail(std::to_string(p[0]) + "-bit samples (8 are read)");
    height = Be16(p + 1);
    width = Be16(p + 3);
    count = p[5];
    if (width == 0 || height == 0) return Fail("an image of " + std::to_string(width) + "x" + std::to_string(height));
    if (count != 1 && count != 3 && count != 4) return Fail(std::to_string(count) + " components");
    if (length != 6 + 3 * count) return Fail("a frame header of the wrong length");
    for (uint32_t i = 0; i < count; ++i) {
        Component& c = components[i];
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 15;
        c.table = p[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return Fail("a sampling factor outside 1 to 4");
        if (c.table > 3) return Fail("a quantisation table numbered " + std::to_string(c.table));
        for (uint32_t j = 0; j < i; ++j) {
            if (components[j].id == c.id) return Fail("two components numbered " + std::to_string(c.id));
        }
        // The largest factors set the MCU's size, so they must be known for all components before
        // the loop that counts blocks.
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    // An MCU covers 8 x hMax by 8 x vMax pixels and a part of one counts as whole: 17 pixels at
    // hMax 2 give (17 + 15) / 16 = 2.
    mcuWide = (width + 8 * hMax - 1) / (8 * hMax);
    mcuHigh = (height + 8 * vMax - 1) / (8 * vMax);
    for (uint32_t i = 0; i < count; ++i) {
        Component& c = components[i];
        if (hMax % c.h != 0 || vMax % c.v != 0) return Fail("sampling factors that do not divide the largest");
        // First the component's own samples, rounded up, then blocks of 8. At width 17 and hMax 2,
        // a component with h 1 has 9 samples in 2 blocks; one with h 2 has 17 samples in 3 blocks,
        // padded to 4.
        c.wide = ((width * c.h + hMax - 1) / hMax + 7) / 8;
        c.high = ((height * c.v + vMax - 1) / vMax + 7) / 8;
        c.paddedWide = mcuWide * c.h;
        c.paddedHigh = mcuHigh * c.v;
    }
    // Set only after the header has passed its checks; Scan refuses to start without it.
    frame = true;
    progressive = marker == 0xC2;
    return true;
}

// A sequential block's AC coefficients, 1 to 63.
Step Checker::SequentialBlock(Bits* bits, const Huffman& table)
{
    // A symbol holds a run of zeros r in its high half and the size s of the next coefficient in
    // its low half; the coefficient's own bits follow and are read only to step past them.
    for (uint32_t k = 1; k < 64;) {
        const int32_t rs = bits->Decode(table);
        if (rs < 0) return Step::Ended;
        const uint32_t r = static_cast<uint32_t>(rs) >> 4, s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            // Run 15 with size 0 stands for 16 zeros. They may end exactly at 64, which finishes
            // the block without an end code.
            k += 16;
            if (k > 64) return Failed("a run of zeros past the block's end");
            continue;
        }
        // From k = 60 a run of 3 reaches 63, the last coefficient; a run of 4 would reach 64 and
        // is refused.
        k += r;
        if (k > 63) return Failed("a coefficient past the block's end");
        if (bits->Get(static_cast<int32_t>(s)) < 0) return Step::Ended;
        ++k;
    }
    return Step::Done;
}

// A progressive block's first AC scan of coefficients start to end, which
// notes in set the coefficients it makes other than 0.
Step Checker::FirstAcBlock(Bits* bits, const Huffman& table, uint32_t start, uint32_t end, uint32_t low,
                           uint64_t* set, uint32_t* eobRun)
{
    // The block lies in a run of ended blocks begun by an earlier one, so it has no bits of its
    // own.
    if (*eobRun > 0) {
        --*eobRun;
        return Step::Done;
    }
    for (uint32_t k = start; k <= end;) {
        const int32_t rs = bits->Decode(table);
        if (rs < 0) return Step::Ended;
        const uint32_t r = static_cast<uint32_t>(rs) >> 4, s = rs & 15;
        if (s == 0) {
            // The run is 2^r plus r further bits, this block included. With r = 3 and bits worth 5
            // that is 13 blocks, so eobRun keeps 12 for those that follow.
            if (r < 15) {  // a run of 2^r + more blocks ends here
                const int32_t more = r > 0 ? bits->Get(static_cast<int32_t>(r)) : 0;
                if (more < 0) return Step::Ended;
                *eobRun = (1u << r) - 1 + static_cast<uint32_t>(more);
                break;
            }
            k += 16;
            if (k > end + 1) return Failed("a run of zeros past the scan's end");
            continue;
        }
        k += r;
        if (k > end) return Failed("a coefficient past the scan's end");
        // A first bit of 1 means a positive value, 0 a negative one: with s = 3, bits worth 5 give
        // 5, and bits worth 2 give 2 - 8 + 1 = -5.
        const int32_t magnitude = bits->Get(static_cast<int32_t>(s));
        if (magnitude < 0) return Step::Ended;
        // The value as the decoder keeps it: 16 bits, which may wrap to 0.
        const int32_t value = magnitude >= (1 << (s - 1)) ? magnitude : magnitude - (1 << s) + 1;
        // Later refinement scans hold a correction bit for each coefficient that is not 0, so the
        // notes must agree with the decoder's values. A value of 8 with low 13 is 65536, which is
        // 0 in 16 bits and is not noted.
        if (static_cast<int16_t>(static_cast<uint32_t>(value) << low) != 0) {
            *set |= uint64_t{1} << k;
        }
        ++k;
    }
    return Step::Done;
}

// A progressive block's refinement of coefficients start to end: a
// correction bit for each coefficient set before, and new coefficients of
// magnitude 1 after their runs of zeros.
Step Checker::RefineAcBlock(Bits* bits, const Huffman& table, uint32_t start, uint32_t end, uint64_t* set,
                            uint32_t* eobRun)
{
    // Unlike in a first scan, an ended block still has bits here: one for each coefficient in the
    // band that was set before.
    if (*eobRun > 0) {
        --*eobRun;
        for (uint32_t k = start; k <= end; ++k) {
            if ((*set >> k & 1) && bits->Get(1) < 0) return Step::Ended;
        }
        return Step::Done;
    }
    uint32_t k = start;
    do {
        const int32_t rs = bits->Decode(table);
        if (rs < 0) return Step::Ended;
        uint32_t r = static_cast<uint32_t>(rs) >> 4;
        const uint32_t s = rs & 15;
        if (s == 0) {
            if (r < 15) {
                const int32_t more = r > 0 ? bits->Get(static_cast<int32_t>(r)) : 0;
                if (more < 0) return Step::Ended;
                *eobRun = (1u << r) - 1 + static_cast<uint32_t>(more);
                // A block has fewer than 64 coefficients to pass, so r cannot reach 0 and the loop
                // below runs to the end of the band.
                r = 64;  // the rest of the block: correction bits only
            }
        } else {
            if (s != 1) return Failed("a refinement coefficient of more than one bit");
            // The sign comes directly after the symbol, before the correction bits of the
            // coefficients passed on the way.
            if (bits->Get(1) < 0) return Step::Ended;  // its sign
        }
        // r counts only coefficients that are still 0; those set before take their correction bit
        // and do not shorten the run. With r = 2 and coefficients 0, set, 0, 0, the new one lands
        // on the fourth. For a run of 16 zeros, s is 0, so the sixteenth is passed without being
        // set.
        while (k <= end) {
            const uint32_t here = k++;
            if (*set >> here & 1) {
                if (bits->Get(1) < 0) return Step::Ended;
            } else {
                if (r == 0) {
                    if (s != 0) *set |= uint64_t{1} << here;
                    break;
                }
                --r;
            }
        }
    } while (k <= end);
    return Step::Done;
}

// Checks a scan's header against the frame and tables, then reads the codes of its blocks. On
// entry at is on the first byte after the header, and on success it is moved to the marker that
// follows the data, or to the file's end.
bool Checker::Scan(const uint8_t* p, uint32_t length)
{
    if (!frame) return Fail("a scan before the frame header");
    const uint32_t n = length > 0 ? p[0] : 0;
    if (n < 1 || n > 4 || length != 4 + 2 * n) return Fail("a scan header of the wrong length");
    Component* in[4] = {};
    uint32_t dcTable[4] = {}, acTable[4] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = p[1 + 2 * i];
        // The loop stops at the first match; Frame has made sure that no two components share a
        // number.
        for (uint32_t j = 0; j < count && in[i] == nullptr; ++j) {
            if (components[j].id == id) in[i] = &components[j];
        }
        if (in[i] == nullptr) return Fail("a scan of component " + std::to_string(id) + ", not in the frame");
        for (uint32_t j = 0; j < i; ++j) {
            if (in[j] == in[i]) return Fail("a scan that names component " + std::to_string(id) + " twice");
        }
        dcTable[i] = p[2 + 2 * i] >> 4;
        acTable[i] = p[2 + 2 * i] & 15;
        if (dcTable[i] > 3 || acTable[i] > 3) return Fail("a scan naming a Huffman table past 3");
        if (!quantisation[in[i]->table]) {
            return Fail("quantisation table " + std::to_string(in[i]->table) + " is used but never defined");
        }
    }
    const uint32_t start = p[1 + 2 * n], end = p[2 + 2 * n], high = p[3 + 2 * n] >> 4, low = p[3 + 2 * n] & 15;
    if (!progressive) {
        // The coefficients' end is not checked: a sequential scan codes the whole block.
        if (start != 0 || high != 0 || low != 0) return Fail("a sequential scan with a progressive selection");
    } else {
        // start and end bound the coefficients, high and low are bit positions. A high of 0 marks
        // the first scan of these coefficients, a larger one a refinement.
        if (start > end || end > 63 || high > 13 || low > 13) return Fail("a progressive scan's selection is invalid");
        if ((start == 0) != (end == 0)) return Fail("a progressive scan mixing DC and AC coefficients");
        if (start > 0 && n != 1) return Fail("a progressive AC scan of more than one component");
    }
    // At most one of these three holds. A sequential scan counts as dcFirst and reads its AC
    // coefficients in the same pass.
    const bool dcFirst = !progressive || (start == 0 && high == 0);
    const bool dcRefine = progressive && start == 0 && high > 0;
    const bool acScan = progressive && start > 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A DC refinement takes plain bits and needs no table; an AC scan needs no DC table.
        if ((dcFirst && !dc[dcTable[i]].defined) || ((!progressive || acScan) && !ac[acTable[i]].defined)) {
            return Fail("a scan uses a Huffman table that is not defined");
        }
        if ((dcRefine || acScan) && !in[i]->dcSeen) return Fail("a refinement or AC scan before the DC scan");
        if (acScan && in[i]->set.empty()) {
            // Bounded by the data: the DC scan took a bit or more a block.
            const uint64_t blocks = uint64_t{in[i]->paddedWide} * in[i]->paddedHigh;
            if (blocks > SIZE_MAX / sizeof(uint64_t)) throw std::bad_alloc();
            in[i]->set.assign(static_cast<size_t>(blocks), 0);
        }
    }

    Bits bits(file, at);
    // A scan of one component goes block by block and leaves out the padding; a scan of several
    // goes by whole MCUs.
    const uint64_t units = n == 1 ? uint64_t{in[0]->wide} * in[0]->high : uint64_t{mcuWide} * mcuHigh;
    const uint32_t unitsWide = n == 1 ? in[0]->wide : mcuWide;
    uint32_t eobRun = 0;
    // Words the message for a Step::Ended or a negative result. Bits sets stopped whenever it
    // cannot give a bit, so when it is clear the cause was a code missing from the table.
    auto ends = [&](uint64_t unit) {
        const std::string where = "row " + std::to_string(unit / unitsWide + 1) + " of " +
                                  std::to_string((units + unitsWide - 1) / unitsWide) + " of scan " +
                                  std::to_string(scans + 1);
        return Fail(bits.stopped ? "the image data ends early, in block " + where
                                 : "a code its Huffman table lacks, in block " + where);
    };
    for (uint64_t unit = 0; unit < units; ++unit) {
        // Before each group of restart units except the first. The bits left in the last byte are
        // padding and are dropped, and stopped is cleared so that reading can go on behind the
        // marker.
        if (restart != 0 && unit > 0 && unit % restart == 0) {
            bits.count = 0;
            bits.buffer = 0;
            bits.stopped = false;
            if (bits.at + 1 >= file.size() || file[bits.at] != 0xFF || file[bits.at + 1] < 0xD0 ||
                file[bits.at + 1] > 0xD7) {
                return Fail("the image data ends early (no restart marker), in block row " +
                            std::to_string(unit / unitsWide + 1) + " of scan " + std::to_string(scans + 1));
            }
            bits.at += 2;
            // A run of ended blocks does not reach across a restart.
            eobRun = 0;
        }
        for (uint32_t i = 0; i < n; ++i) {
            Component& c = *in[i];
            // In a scan of several components each gives h x v blocks to an MCU, row by row; alone
            // it gives one.
            const uint32_t across = n == 1 ? 1 : c.h, down = n == 1 ? 1 : c.v;
            for (uint32_t y = 0; y < down; ++y) {
                for (uint32_t x = 0; x < across; ++x) {
                    // The block's place in the component's padded grid. With h = 2 and 5 MCUs
                    // across, unit 7 is MCU 2 of the second row, so its blocks have bx 4 and 5.
                    const uint64_t bx = n == 1 ? unit % unitsWide : unit % unitsWide * c.h + x;
                    const uint64_t by = n == 1 ? unit / unitsWide : unit / unitsWide * c.v + y;
                    if (dcFirst) {
                        const int32_t t = bits.Decode(dc[dcTable[i]]);
                        if (t < 0) return ends(unit);
                        if (t > 15) return Fail("a DC code of " + std::to_string(t) + " bits");
                        // The difference is read only for its length. Its value is not needed, so
                        // no DC prediction is kept.
                        const int32_t diff = t > 0 ? bits.Get(t) : 0;
                        if (diff < 0) return ends(unit);
                        // The decoder clears a block's AC coefficients with its first DC code.
                        if (!c.set.empty()) c.set[static_cast<size_t>(by * c.paddedWide + bx)] = 0;
                    } else if (dcRefine) {
                        if (bits.Get(1) < 0) return ends(unit);
                    }
                    Step step = Step::Done;
                    if (!progressive) {
                        step = SequentialBlock(&bits, ac[acTable[i]]);
                    } else if (acScan) {
                        // The index uses paddedWide also in a scan of one component, whose rows
                        // are shorter, so that it meets the same block as an interleaved DC scan.
                        uint64_t* set = &c.set[static_cast<size_t>(by * c.paddedWide + bx)];
                        step = high == 0 ? FirstAcBlock(&bits, ac[acTable[i]], start, end, low, set, &eobRun)
                                         : RefineAcBlock(&bits, ac[acTable[i]], start, end, set, &eobRun);
                    }
                    if (step == Step::Ended) return ends(unit);
                    if (step == Step::Failed) return false;
                }
            }
        }
    }
    // Only once the whole scan has been read, so a component counts as begun when all its blocks
    // have a DC code.
    if (dcFirst) {
        for (uint32_t i = 0; i < n; ++i) in[i]->dcSeen = true;
    }
    // The scan's last byte is the one its last code ends in; a marker must
    // follow at once (the decoder takes no fill bytes there).
    at = bits.at;
    if (at < file.size() &&
        !(file[at] == 0xFF && at + 1 < file.size() && file[at + 1] != 0x00 && file[at + 1] != 0xFF)) {
        return Fail("bytes past the last block of scan " + std::to_string(scans + 1));
    }
    ++scans;
    return true;
}

// Reads markers until the EOI, which is accepted after at least one scan; what follows it is not
// looked at.
bool Checker::Run()
{
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) {
        error = "not a JPEG file";
        return false;
    }
    for (;;) {
        if (at >= file.size()) return Fail(scans > 0 ? "the file ends before its EOI marker" : "the file ends early");
        if (file[at] != 0xFF) return Fail("bytes where a marker should be, at offset " + std::to_string(at));
        while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
        if (at >= file.size()) return Fail("the file ends inside a marker");
        const uint8_t marker = file[at++];
        if (marker == 0xD9) {
            if (scans == 0) return Fail("no image data");
            return true;
        }
        // These markers have no length field, so they must be caught before one is read. Restart
        // markers belong inside a scan, where Scan takes them itself.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x00) {
            return Fail("a stray marker FF " + Hex(marker));
        }
        if (file.size() - at < 2) return Fail("the file ends inside a segment's length");
        const uint32_t length = Be16(&file[at]);
        if (length < 2 || file.size() - at < length) return Fail("a segment that passes the file's end");
        const uint8_t* p = &file[at + 2];
        const uint32_t body = length - 2;
        // Moved on before the segment is handled: Scan starts reading at this position and then
        // sets it anew, so adding the length afterwards would skip data. p still points to the
        // segment's contents.
        at += length;
        bool ok = true;
        switch (marker) {
        case 0xC0: case 0xC1: case 0xC2:
            ok = Frame(marker, p, body);
            break;
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            // Set without Fail, as such a file is of a kind not read here and need not be damaged.
            error = "a lossless, hierarchical or arithmetic-coded JPEG file (baseline and progressive are read)";
            return false;
        case 0xC4: ok = Tables(p, body); break;
        case 0xDB: ok = Quantisation(p, body); break;
        case 0xDD:
            if (body != 2) return Fail("a restart interval segment of the wrong length");
            restart = Be16(p);
            break;
        case 0xDA: ok = Scan(p, body); break;
        case 0xDC: return Fail("a DNL segment (the height must be in the frame header)");
        default:
            if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE) {  // application data, comments
                return Fail("an unknown marker FF " + Hex(marker));
            }
            break;
        }
        if (!ok) return false;
    }
}

}  // namespace

// error is written only when the check fails. Scan may throw std::bad_alloc, which passes through
// to the caller.
bool CheckJpeg(const std::vector<uint8_t>& file, std::string* error)
{
    Checker checker(file);
    if (checker.Run()) return true;
    *error = checker.error;
    return false;
}
