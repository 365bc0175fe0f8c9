// The row decoder's and encoder's fast paths (plain and SSE2 kernels)
// against byte-by-byte references written from the code rules: the same
// rows, end columns, decoder state, file bytes, and the same reads and
// writes of the same sizes at the same moments. Coded data is generated so
// that codes straddle the read buffer's end at every offset, and rows so
// that runs of 125 to 128 bytes meet the row's end and literal runs meet the
// output buffer's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/row_encoder.h"
#include "codec/row_kernels.h"
#include "codec/wpg_format.h"
#include "common/result_codes.h"
#include "tests/support/memory_files.h"
#include "tests/support/wpg_bytes.h"

namespace {

using wpgtest::Bytes;
using wpgtest::operator+;

constexpr uint8_t GUARD = 0x5A;
constexpr uint32_t GUARD_BYTES = 64;

// Selects a kernel build for one scope, and the default again after it.
class KernelScope {
public:
    explicit KernelScope(RowKernels kernels) : saved_(ActiveRowKernels()), active_(SelectRowKernels(kernels)) {}
    ~KernelScope() { SelectRowKernels(saved_); }
    RowKernels Active() const { return active_; }

private:
    RowKernels saved_;
    RowKernels active_;
};

// DecodeRow byte by byte through TakeCodedByte, as the code rules read.
int32_t ReferenceDecodeRow(RowDecoder* decoder, uint8_t* row, uint32_t rowBufferSize,
                           int32_t rowBytes)
{
    int32_t column = 0;
    while (column < rowBytes && !decoder->failed) {
        if (decoder->pendingRepeats != 0) {
            --decoder->pendingRepeats;
            return rowBytes;
        }
        uint8_t code = TakeCodedByte(decoder);
        if (code == WPG_CODE_ROW_REPEAT) {
            // n rows in all, this one the first; 00 00 is one row too.
            const uint8_t count = TakeCodedByte(decoder);
            decoder->pendingRepeats = count > 1 ? count - 1u : 0u;
            return rowBytes;
        }
        if (code & WPG_CODE_RUN_FLAG) {
            uint8_t operand = TakeCodedByte(decoder);
            uint32_t count = code == WPG_CODE_FILL_FF ? operand : code - WPG_CODE_RUN_FLAG;
            uint8_t value = code == WPG_CODE_FILL_FF ? WPG_FILL_BYTE : operand;
            for (uint32_t k = 0; k < count && !decoder->failed; ++k) {
                if (static_cast<uint32_t>(column) + k < rowBufferSize) {
                    row[column + k] = value;
                }
            }
            column += static_cast<int32_t>(count);
        } else {
            for (uint32_t k = 0; k < code && !decoder->failed; ++k) {
                uint8_t byte = TakeCodedByte(decoder);
                if (!decoder->failed && static_cast<uint32_t>(column) + k < rowBufferSize) {
                    row[column + k] = byte;
                }
            }
            column += code;
        }
    }
    return column;
}

// EncodeRow written plainly, one byte at a time: the scan for equal bytes,
// the pending literal run, every byte through PutOutputByte.
int32_t ReferenceEncodeRow(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    const uint8_t mask = encoder->invert ? 0xFF : 0x00;
    uint8_t literal[MAX_LITERAL_LENGTH];
    int32_t literalCount = 0;
    auto putLiteral = [&] {
        if (PutOutputByte(encoder, static_cast<uint8_t>(literalCount)) != RC_OK) {
            return false;
        }
        for (int32_t j = 0; j < literalCount; ++j) {
            if (PutOutputByte(encoder, literal[j]) != RC_OK) {
                return false;
            }
        }
        literalCount = 0;
        return true;
    };
    int32_t i = 0;
    while (i < rowBytes) {
        int32_t k = 0;
        while (i + k < rowBytes - 1 && k < MAX_RUN_LENGTH - 1 && row[i + k] == row[i + k + 1]) {
            ++k;
        }
        if (k == 0 && literalCount < MAX_LITERAL_LENGTH) {
            literal[literalCount++] = row[i] ^ mask;
            ++i;
            continue;
        }
        if (literalCount > 0 && !putLiteral()) {
            return RC_WRITE_FAILED;
        }
        if (k > 0) {
            if (PutOutputByte(encoder, static_cast<uint8_t>(WPG_CODE_RUN_FLAG + k + 1)) != RC_OK ||
                PutOutputByte(encoder, row[i + k] ^ mask) != RC_OK) {
                return RC_WRITE_FAILED;
            }
            i += k + 1;
        }
    }
    if (literalCount > 0 && !putLiteral()) {
        return RC_WRITE_FAILED;
    }
    return RC_OK;
}

// What a run leaves to compare: the calls with their sizes and positions,
// the file, and per row the row buffer (guard included) and the result.
struct Trace {
    std::vector<std::tuple<int, uint32_t, uint32_t, int64_t>> calls;
    Bytes file;
    std::vector<Bytes> rows;
    std::vector<int32_t> results;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, bool>> states;

    bool operator==(const Trace&) const = default;
};

void NoteCalls(const MemoryFiles& files, Trace* trace)
{
    for (const FileCall& call : files.calls) {
        trace->calls.emplace_back(static_cast<int>(call.kind), call.count, call.result, call.position);
    }
}

// Codes of every kind, with counts that reach past rows of about 40 bytes
// (overruns), row repeats, and empty 0x80 fills.
Bytes RandomCodes(std::mt19937* random, size_t codes)
{
    Bytes coded;
    for (size_t n = 0; n < codes; ++n) {
        uint32_t pick = (*random)() % 16;
        if (pick < 6) {
            uint32_t count = 1 + (*random)() % (pick == 0 ? 127 : 20);
            coded.push_back(static_cast<uint8_t>(count));
            for (uint32_t k = 0; k < count; ++k) coded.push_back(static_cast<uint8_t>((*random)()));
        } else if (pick < 12) {
            coded.push_back(static_cast<uint8_t>(0x81 + (*random)() % (pick == 6 ? 127 : 12)));
            coded.push_back(static_cast<uint8_t>((*random)()));
        } else if (pick < 15) {
            coded.push_back(0x80);
            coded.push_back(static_cast<uint8_t>(pick == 12 ? (*random)() : (*random)() % 3));
        } else {
            coded.push_back(0x00);
            coded.push_back(static_cast<uint8_t>((*random)() % 3));
        }
    }
    return coded;
}

// Literal and repeat runs of the lengths where the decoder's fast steps
// change (one or two 16-byte blocks, or a longer copy), so that each meets
// the read buffer's end at every offset.
Bytes EdgeCodes(std::mt19937* random, size_t codes)
{
    constexpr uint32_t COUNTS[] = {1, 2, 15, 16, 17, 31, 32, 33, 48, 126, 127};
    Bytes coded;
    for (size_t n = 0; n < codes; ++n) {
        uint32_t count = COUNTS[(*random)() % std::size(COUNTS)];
        if ((*random)() % 2 == 0) {
            coded.push_back(static_cast<uint8_t>(count));
            for (uint32_t k = 0; k < count; ++k) coded.push_back(static_cast<uint8_t>((*random)()));
        } else {
            coded.push_back(static_cast<uint8_t>(WPG_CODE_RUN_FLAG + count));
            coded.push_back(static_cast<uint8_t>((*random)()));
        }
    }
    return coded;
}

Trace Decode(const Bytes& coded, uint32_t readBufferSize, const std::vector<int32_t>& rowBytes,
             uint32_t slack, bool reference)
{
    MemoryFiles files;
    files.files["rows"] = coded;
    Bytes readBuffer(readBufferSize, 0);
    const ByteStream stream = files.Stream(files.Open("rows"));
    RowDecoder decoder;
    StartRowDecoder(&decoder, &stream, readBuffer.data(), readBufferSize);
    Bytes row(600 + 255 + GUARD_BYTES, GUARD);
    Trace trace;
    for (int32_t bytes : rowBytes) {
        const uint32_t size = static_cast<uint32_t>(bytes) + slack;
        int32_t end = reference ? ReferenceDecodeRow(&decoder, row.data(), size, bytes)
                                : DecodeRow(&decoder, row.data(), size, bytes);
        trace.results.push_back(end);
        trace.rows.push_back(row);
        trace.states.emplace_back(decoder.position, decoder.pendingRepeats, decoder.available,
                                  decoder.failed);
    }
    NoteCalls(files, &trace);
    return trace;
}

TEST(RowKernelsTest, DecoderKernelsTakeBytesAndFillExactlyAsByteByByte)
{
    std::mt19937 random(7);
    const Bytes coded = RandomCodes(&random, 5000);
    std::vector<int32_t> rowBytes;
    // Short rows, and rows long enough for the stretches of short codes to
    // fill the SSE2 kernel's staging area several times.
    for (int n = 0; n < 400; ++n) {
        rowBytes.push_back(1 + static_cast<int32_t>(n % 4 == 0 ? random() % 600 : random() % 40));
    }
    std::vector<uint32_t> readSizes;
    for (uint32_t size = 1; size <= 40; ++size) readSizes.push_back(size);
    for (uint32_t size : {63u, 64u, 65u, 127u, 128u, 129u, 130u, 255u, 256u, 4096u}) readSizes.push_back(size);
    // Cut short: the data ends inside a code, and the decoder must notice.
    const Bytes cut(coded.begin(), coded.begin() + static_cast<long>(coded.size() / 2 + 1));
    const Bytes edges = EdgeCodes(&random, 3000);

    for (RowKernels kernels : {ROW_KERNELS_PLAIN, ROW_KERNELS_SSE2}) {
        KernelScope scope(kernels);
        for (const Bytes* data : {&coded, &cut, &edges}) {
            for (uint32_t readSize : readSizes) {
                // Slack 0: overruns are clipped at the row's end; 255: all
                // of them fit behind it.
                for (uint32_t slack : {0u, 3u, 255u}) {
                    SCOPED_TRACE(testing::Message() << "kernels " << scope.Active() << ", "
                                                    << (data == &cut ? "cut" : data == &edges ? "edges" : "whole")
                                                    << ", reads of " << readSize << ", slack "
                                                    << slack);
                    EXPECT_TRUE(Decode(*data, readSize, rowBytes, slack, false) ==
                                Decode(*data, readSize, rowBytes, slack, true));
                }
            }
        }
    }
}

// Rows whose runs and literal stretches meet the row's end at the lengths
// where the cuts at 125 and 126 fall, and rows of mixed stretches.
std::vector<Bytes> EncoderRows()
{
    std::vector<Bytes> rows;
    for (uint32_t length : {1u, 2u, 3u, 15u, 16u, 17u, 124u, 125u, 126u, 127u, 128u, 250u, 251u, 252u, 253u}) {
        Bytes run = Bytes{0x10, 0x20} + Bytes(length, 0x33);
        rows.push_back(run);
        Bytes literal;
        for (uint32_t k = 0; k < length; ++k) literal.push_back(static_cast<uint8_t>(k * 7 + 1));
        rows.push_back(Bytes{0x44, 0x44} + literal);
        rows.push_back(literal + Bytes{0x55, 0x55});
    }
    std::mt19937 random(3);
    for (int n = 0; n < 60; ++n) {
        Bytes row;
        size_t length = 1 + random() % 700;
        while (row.size() < length) {
            uint8_t value = static_cast<uint8_t>(random() % 4);
            size_t stretch = random() % 3 == 0 ? 1 + random() % 300 : 1;
            row.insert(row.end(), std::min(stretch, length - row.size()), value);
        }
        rows.push_back(row);
    }
    return rows;
}

Trace Encode(const std::vector<Bytes>& rows, uint32_t start, bool invert, int64_t writeBudget,
             bool reference)
{
    MemoryFiles files;
    files.writeBudget = writeBudget;
    Bytes output(OUTPUT_BUFFER_SIZE, 0);
    RowEncoder encoder{};
    encoder.output = output.data();
    encoder.position = start;
    encoder.stream = files.Stream(files.Open("out"));
    encoder.invert = invert;
    Trace trace;
    for (const Bytes& row : rows) {
        const int32_t bytes = static_cast<int32_t>(row.size());
        int32_t result = reference ? ReferenceEncodeRow(&encoder, row.data(), bytes)
                                   : EncodeRow(&encoder, row.data(), bytes);
        trace.results.push_back(result);
        trace.states.emplace_back(encoder.position, 0, 0, false);
        if (result != RC_OK) {
            break;
        }
    }
    if (trace.results.back() == RC_OK) {
        trace.results.push_back(FlushOutput(&encoder));
    }
    NoteCalls(files, &trace);
    trace.file = files.File("out");
    return trace;
}

TEST(RowKernelsTest, EncoderKernelsWriteTheSameBytesInTheSameWrites)
{
    const std::vector<Bytes> rows = EncoderRows();
    // Start positions put the first codes at every offset before the output
    // buffer's end; three times over, so that many later codes meet it too.
    std::vector<Bytes> many;
    for (int n = 0; n < 3; ++n) many.insert(many.end(), rows.begin(), rows.end());
    for (RowKernels kernels : {ROW_KERNELS_PLAIN, ROW_KERNELS_SSE2}) {
        KernelScope scope(kernels);
        for (bool invert : {false, true}) {
            for (uint32_t back = 1; back <= 260; back += (back < 140 ? 1 : 17)) {
                const uint32_t start = OUTPUT_BUFFER_SIZE - back;
                SCOPED_TRACE(testing::Message() << "kernels " << scope.Active() << ", invert "
                                                << invert << ", start " << start);
                EXPECT_TRUE(Encode(many, start, invert, -1, false) ==
                            Encode(many, start, invert, -1, true));
            }
            // A write that falls short stops the coding at the same byte.
            for (int64_t budget : {int64_t{0}, int64_t{OUTPUT_BUFFER_SIZE} - 1, int64_t{OUTPUT_BUFFER_SIZE}}) {
                SCOPED_TRACE(testing::Message() << "kernels " << scope.Active() << ", budget " << budget);
                EXPECT_TRUE(Encode(many, OUTPUT_BUFFER_SIZE - 100, invert, budget, false) ==
                            Encode(many, OUTPUT_BUFFER_SIZE - 100, invert, budget, true));
            }
        }
    }
}

}  // namespace
