// The row pipe: rows reach the writer in order; a writer that fails or
// throws stops the pipe with its reason; rows of no bytes pass; a pipe left
// unfinished ends its thread when it goes away.
#include "tool/row_pipe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Writer {
    int32_t rowBytes = 0;
    int32_t failAt = -1;   // the row that fails, or -1
    bool throws = false;   // fails by throwing
    std::vector<int32_t> rows;
    bool inOrder = true;
};

bool WriteRow(void* user, const uint8_t* row, int32_t rowIndex)
{
    Writer* writer = static_cast<Writer*>(user);
    if (rowIndex == writer->failAt) {
        if (writer->throws) {
            throw std::runtime_error("no room for the row");
        }
        return false;
    }
    for (int32_t i = 0; i < writer->rowBytes; ++i) {
        writer->inOrder = writer->inOrder && row[i] == static_cast<uint8_t>(rowIndex + i);
    }
    writer->rows.push_back(rowIndex);
    return true;
}

}  // namespace

TEST(RowPipe, WritersThatFailOrThrowStopIt)
{
    struct Case { const char* name; int32_t rowBytes; int32_t failAt; bool throws; };
    const Case cases[] = {
        {"every row written", 3, -1, false},
        {"rows of no bytes", 0, -1, false},
        {"the writer fails", 3, 300, false},
        {"the writer throws", 3, 300, true},
    };
    const int32_t rowCount = 1000;  // more than the ring holds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer;
        writer.rowBytes = c.rowBytes;
        writer.failAt = c.failAt;
        writer.throws = c.throws;
        RowPipe pipe;
        StartRowPipe(&pipe, c.rowBytes, WriteRow, &writer);
        std::vector<uint8_t> row(static_cast<size_t>(c.rowBytes) + 1);
        bool putAll = true;
        for (int32_t r = 0; r < rowCount && putAll; ++r) {
            for (int32_t i = 0; i < c.rowBytes; ++i) {
                row[static_cast<size_t>(i)] = static_cast<uint8_t>(r + i);
            }
            putAll = PutRow(&pipe, row.data());
        }
        bool finished = FinishRowPipe(&pipe);
        int32_t expected = c.failAt < 0 ? rowCount : c.failAt;
        EXPECT_EQ(finished, c.failAt < 0);
        EXPECT_EQ(putAll, c.failAt < 0);
        ASSERT_EQ(writer.rows.size(), static_cast<size_t>(expected));
        EXPECT_EQ(writer.rows.back(), expected - 1);
        EXPECT_TRUE(writer.inOrder);
        EXPECT_EQ(pipe.exception, c.throws ? "unexpected failure: no room for the row" : "");
    }
}

TEST(RowPipe, APipeLeftUnfinishedEndsItsThread)
{
    Writer writer;
    writer.rowBytes = 2;
    {
        RowPipe pipe;
        StartRowPipe(&pipe, 2, WriteRow, &writer);
        const uint8_t row[2] = {0, 1};
        EXPECT_TRUE(PutRow(&pipe, row));
        // Going out of scope here, as an exception would leave it: a thread
        // still joinable would end the process.
    }
    EXPECT_LE(writer.rows.size(), 1u);
}
