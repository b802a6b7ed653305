/*
 * Tests ReadSideFile, which reads the ProductDescription.self file beside a product description
 * into a host string list of "KEY: VALUE" entries. Each case writes the side file into a temporary
 * folder and points a ProductReader at a product.xml there that is never written. It then compares
 * the list texts in order. The table covers sections that prefix keys, renamed start and end
 * times, value and comment rules, white space, and replacement of repeated keys in place.
 */
#include "product/SideFile.hpp"

#include "host/core/StringLists.hpp"
#include "host/core/TextServices.hpp"
#include "product/ProductLoading.hpp"
#include "product/StringListKeeper.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The entries of the side file written beside a product description, in
// list order, as "KEY: VALUE" texts.
class SideFileRead {
  public:
    explicit SideFileRead(const std::string &content) {
        dir.Write("ProductDescription.self", content);
        // Only the folder of this path matters; the description file itself does not exist.
        reader.productPath = HString(dir.File("product.xml").c_str());
        // The keeper takes the returned list and frees it along with this object.
        list.Reset(ReadSideFile(reader));
    }

    std::vector<std::string> Entries() const {
        return rs2test::ListTexts(list.Get());
    }

  private:
    rs2test::TempDir dir;
    ProductReader reader;
    StringListKeeper list;
};

std::vector<std::string> ReadEntries(const std::string &content) {
    // The temporary lives until Entries has copied the texts out, then takes the folder and list
    // with it.
    return SideFileRead(content).Entries();
}

TEST(SideFile, line_rules) {
    struct Case {
        const char *comment;
        std::string content;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sections prefix their keys; start and end times are renamed",
         "sourceInfo=\n  startTime = a;\n  endTime = b;\n  mode = F;\n",
         {"Acquisition_StartTime: a", "Acquisition_EndTime: b",
          "sourceInfo_mode: F"}},
        {"lines without '=' and sections without entries give nothing",
         "just text\na=\nb=\n",
         {}},
        {"a value of spaces before ';' is an empty entry, not a section",
         "s=\nblank =   ;\nkey = 1;\n",
         {"s_blank: ", "s_key: 1"}},
        {"bands and bandsInArchive lines change no section",
         "s=\nbands=\nbandsInArchive = 2;\nbands = HH HV;\nkey = 1;\n",
         {"s_key: 1"}},
        {"a bare '=' opens an unnamed section, so no prefix follows",
         "s=\n=\nkey = 1;\n",
         {"key: 1"}},
        {"text after ';' is dropped, missing ';' keeps the whole rest",
         "a = 1; comment\nb = x=y\n",
         {"a: 1", "b: x=y"}},
        {"carriage returns, tabs and blank lines are white space",
         "s=\r\n\r\n\tkey\t=\t1;\r\n\n",
         {"s_key: 1"}},
        {"a later line of the same key replaces the value in place",
         "a = 1;\nb = 2;\na = 3;\n",
         {"a: 3", "b: 2"}},
        {"the renames apply to the joined key only",
         "startTime = t;\nx=\nsourceInfo_startTime = u;\n",
         {"startTime: t", "x_sourceInfo_startTime: u"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        // An empty expected list means no entries at all, as for lines without '=' or sections
        // left empty.
        EXPECT_EQ(ReadEntries(c.content), c.expected);
    }
}

TEST(SideFile, extended_information_of_the_product_path_is_ignored) {
    rs2test::TempDir dir;
    dir.Write("ProductDescription.self", "key = 1;\n");
    ProductReader reader;
    // Text joined to the file name by colons must not change where the side file is looked for.
    reader.productPath =
        HString((dir.File("product.xml") + ":Calibration Type:Gamma").c_str());
    StringListKeeper list(ReadSideFile(reader));
    EXPECT_STREQ(list.Fetch("key"), "1");
}

} // namespace
