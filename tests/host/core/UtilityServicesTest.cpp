/*
 * Tests the host string-list helpers and the XML transcoder. Aux entries are kept as "Key: value"
 * strings in a list that SetAuxEntry creates, replaces in and appends to. TextFileToStringList
 * splits a file into lines, removing only the line terminators, and also reads wide text that it
 * recognises by a byte-order mark or by its first '<'. Text sent through XmlTranscode and back
 * keeps valid UTF-8. Each list a test builds is held by a ListKeeper, whose destructor frees it
 * even when an assertion ends the test early.
 */
#include "host/core/StringLists.hpp"
#include "host/core/XmlUtil.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rs2test::ListTexts;

// Destroys whatever list it holds when the test ends, failed or not.
struct ListKeeper {
    char **list = nullptr;
    ~ListKeeper() { DestroyStringList(list); }
};

} // namespace

TEST(StringLists, set_aux_entry_replaces_the_first_entry_or_appends) {
    // Each helper returns the list to use from then on, which may not be the pointer it was given.
    // The result is therefore stored back in the keeper after every call, and the first call
    // starts the list from null.
    ListKeeper keeper;
    keeper.list = SetAuxEntry(nullptr, "BeamMode", "S3");
    keeper.list = AddStringToList(keeper.list, MakeAuxEntry("Row", "1"));
    keeper.list = AddStringToList(keeper.list, MakeAuxEntry("Row", "2"));
    // Only the first "Row" entry is replaced, so "Row: 2" keeps its place. A null value still adds
    // an entry, with an empty value after the colon.
    keeper.list = SetAuxEntry(keeper.list, "Row", "9");
    keeper.list = SetAuxEntry(keeper.list, "ColumnCount", nullptr);
    // A value read from the entry being replaced must survive the swap.
    keeper.list = SetAuxEntry(keeper.list, "BeamMode",
                              FetchAuxEntry(keeper.list, "BeamMode"));
    // The expected order shows that a replacement stays where the old entry was and that a new key
    // goes to the end.
    EXPECT_EQ(ListTexts(keeper.list),
              (std::vector<std::string>{"BeamMode: S3", "Row: 9", "Row: 2",
                                        "ColumnCount: "}));
}

TEST(StringLists, text_file_lines_lose_only_their_terminators) {
    rs2test::TempDir dir;
    struct Case {
        const char *what;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CRLF", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"no final newline", "a\nlast", {"a", "last"}},
        {"CR not before LF", "a\rb\nc\r", {"a\rb", "c\r"}},
        {"empty file", "", {}},
        {"a line of any length",
         std::string(200000, 'x') + "\ny",
         {std::string(200000, 'x'), "y"}},
        // Wide text, told by its byte-order mark or by its first '<'.
        {"UTF-16LE with mark",
         std::string("\xFF\xFE<\0a\0\r\0\n\0\xE9\0", 12),
         {"<a", "\xC3\xA9"}},
        {"UTF-16BE without mark",
         std::string("\0<\0?\0\n\xD8\x3D\xDE\x00", 10),
         {"<?", "\xF0\x9F\x98\x80"}},
        {"UTF-16 cut inside a pair",
         std::string("\xFE\xFF\0<\xD8\x3D", 6),
         {"<\xEF\xBF\xBD"}},
        {"UTF-32LE with mark",
         std::string("\xFF\xFE\0\0<\0\0\0\n\0\0\0\xE9\0\0\0", 16),
         {"<", "\xC3\xA9"}},
        {"UTF-32BE without mark",
         std::string("\0\0\0<\0\x11\0\0\0\0\0b", 12),
         {"<\xEF\xBF\xBD"
          "b"}},
    };
    // Every case writes to the same path, and binary mode keeps the bytes exactly as given, with
    // no newline translation.
    for (const Case &c : cases) {
        std::string path = dir.File("lines.txt");
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is read back.
        std::ofstream(path, std::ios::binary) << c.content;
        ListKeeper keeper;
        keeper.list = TextFileToStringList(path.c_str());
        // An empty file must still give a list, just one with no lines, rather than null.
        ASSERT_NE(keeper.list, nullptr) << c.what;
        EXPECT_EQ(ListTexts(keeper.list), c.lines) << c.what;
    }
    // A directory and a missing file both give null rather than an empty list.
    EXPECT_EQ(TextFileToStringList(dir.Path().c_str()), nullptr);
    EXPECT_EQ(TextFileToStringList(dir.File("missing").c_str()), nullptr);
}

// Text goes to the parser and back unchanged where it is UTF-8; each byte
// of an overlong form, a surrogate or a code point past U+10FFFF becomes
// U+FFFD.
TEST(XmlTranscode, keeps_utf8_and_replaces_each_byte_of_what_is_not) {
    // The UTF-8 form of U+FFFD. Each rejected input byte adds one copy, so a three-byte bad
    // sequence expects three.
    const std::string bad = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"a\xC2\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "a\xC2\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"\xC1\xBF", bad + bad},
        {"\xED\xA0\x80", bad + bad + bad},
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},
    };
    // Converting to the parser's text and back to narrow text checks both directions in one
    // expression.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(XmlTranscode(XmlTranscode(text).XmlText()).Narrow(), expected)
            << text;
}
