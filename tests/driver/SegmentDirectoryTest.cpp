#include "driver/SegmentDirectory.hpp"

#include "tests/support/Datasets.hpp"
#include "tests/support/GeneratedFolder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using rs2test::DatasetKeeper;

// A generated product opened as a dataset, with the lines of its
// description as they are on disk.
struct OpenProduct : rs2test::GeneratedFolder {
    explicit OpenProduct(const char *type)
        : GeneratedFolder(rs2test::SmallProduct(type)),
          handle(OpenDataset(product.productXml.c_str(), "r")) {
        std::ifstream in(product.productXml);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    TextCursor Cursor() {
        TextCursor cursor;
        std::memset(&cursor, 0x5A, sizeof cursor);
        EXPECT_EQ(OpenTextSegment(handle.get(), &cursor, "R", 7), 0);
        return cursor;
    }
    DatasetKeeper handle;
    std::vector<std::string> lines;
};

// The lines a cursor gives from where it is to the end, in a buffer of
// length bytes (longer lines are cut to it).
std::vector<std::string> Lines(TextCursor &cursor, int32_t length = 4096) {
    std::vector<std::string> lines;
    std::vector<char> buffer(size_t(length) + 8, 'A');
    while (ReadTextLine(&cursor, buffer.data(), length) == 1) {
        lines.push_back(buffer.data());
        // The rest of the buffer is zeroed, and not a byte beyond it written.
        EXPECT_EQ(std::string(buffer.data() + lines.back().size(),
                              size_t(length) - lines.back().size()),
                  std::string(size_t(length) - lines.back().size(), '\0'));
        EXPECT_EQ(std::string(buffer.data() + length, 8), "AAAAAAAA");
    }
    return lines;
}

} // namespace

TEST(TextSegment, gives_each_line_cut_to_the_buffer_then_the_end) {
    OpenProduct open("SGF");
    ASSERT_NE(open.handle, nullptr);
    for (int32_t length : {4096, 31, 10, 1}) {
        SCOPED_TRACE(length);
        std::vector<std::string> cut;
        for (const std::string &line : open.lines)
            cut.push_back(line.substr(0, size_t(length) - 1));
        TextCursor cursor = open.Cursor();
        EXPECT_EQ(Lines(cursor, length), cut);
        EXPECT_EQ(cursor.lineIndex, static_cast<int32_t>(open.lines.size()));
    }
    // A buffer without room gets nothing, and the cursor stays.
    TextCursor cursor = open.Cursor();
    char buffer[4] = {'A', 'A', 'A', 'A'};
    EXPECT_EQ(ReadTextLine(&cursor, buffer, 0), 0);
    EXPECT_EQ(ReadTextLine(&cursor, buffer, -1), 0);
    EXPECT_EQ(std::string(buffer, 4), "AAAA");
    EXPECT_EQ(cursor.lineIndex, 0);
}

// Each dataset's cursors get its own lines: a read abandoned half-way keeps
// its place while another dataset is read, and a changed file is read anew
// once a cursor has passed the end.
TEST(TextSegment, cursors_of_two_datasets_each_get_their_own_lines) {
    OpenProduct first("SGF");
    OpenProduct second("SLC");
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    TextCursor abandoned = first.Cursor();
    char buffer[4096];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ReadTextLine(&abandoned, buffer, sizeof buffer), 1);
    TextCursor other = second.Cursor();
    EXPECT_EQ(Lines(other), second.lines);
    EXPECT_EQ(
        Lines(abandoned),
        std::vector<std::string>(first.lines.begin() + 3, first.lines.end()));
    std::ofstream(first.product.productXml, std::ios::app)
        << "<!-- appended -->\n";
    EXPECT_EQ(Lines(abandoned), std::vector<std::string>{"<!-- appended -->"});
}
