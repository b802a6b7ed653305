/*
 * Checks how calibration look-up tables are loaded into a model and how the calibration types of a
 * description are listed. The first test generates one product with known gains and offset and
 * parses it once. It then loads each calibration option into a fresh model and compares the chosen
 * kind, the warnings, the table's offset and its gains with the generator's figures. The second
 * test writes small descriptions that only name tables. It checks the list order: Sigma Nought
 * first, the other attribute values in document order, then None.
 */
#include "product/CalibrationTables.hpp"

#include "host/core/ErrorReports.hpp"
#include "model/LookupTable.hpp"
#include "model/ProductVariants.hpp"
#include "product/DocumentAccess.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A product description that only names look-up tables; each entry is the
// attribute list and the file name of one lookupTable element.
std::string DescriptionNaming(
    const std::vector<std::pair<std::string, std::string>> &tables) {
    // Attribute text goes in verbatim, so callers write their own quotes; every table lands inside
    // one imageAttributes element.
    std::string xml = "<product><imageAttributes>";
    for (const auto &table : tables)
        xml += "<lookupTable " + table.first + ">" + table.second +
               "</lookupTable>";
    return xml + "</imageAttributes></product>\n";
}

using rs2test::TakenListTexts;

// Copies the gains by index so the whole table can be compared with the generator's vector in one
// expectation.
std::vector<float> Values(const LookupTable &table) {
    std::vector<float> values;
    for (std::size_t i = 0; i < table.Size(); ++i)
        values.push_back(table.Get(i));
    return values;
}

TEST(CalibrationTables, option_selects_table_of_its_kind) {
    rs2test::TempDir dir;
    rs2gen::ProductOptions options;
    options.width = 20;
    // The expected gains and offset are computed from these same options below, so changing them
    // needs no other edit.
    options.lutOffset = 1.25f;
    const auto product = rs2gen::GenerateProduct(dir.Path(), options);
    DocumentParse parse(product.productXml.c_str());
    ASSERT_NE(parse.Document(), nullptr);

    struct Case {
        const char *option;
        const char *kind;
    };
    // A null option must fall back to the Sigma Nought table.
    const Case cases[] = {
        {"gamma", "Gamma"},
        {"beta", "Beta Nought"},
        {"sigma", "Sigma Nought"},
        {nullptr, "Sigma Nought"},
    };
    for (const Case &c : cases) {
        // Cleared per case so the empty-warnings check sees only this load.
        host::ClearWarnings();
        // Loading leaves the product's folder as the model's directory.
        RUZ2GrpcCR model;
        model.SetProductDirectory(product.productXml.c_str());
        LoadCalibration(parse.Document(), &model, c.option);
        EXPECT_STREQ(model.GetCalibrationType(), c.kind);
        EXPECT_TRUE(host::Warnings().empty()) << c.kind;
        const auto gains = rs2gen::LookupTableGains(options, c.kind);
        const LookupTable &table = model.CalibrationTable();
        // Exact float equality: the loaded offset must equal the generator's value bit for bit.
        EXPECT_EQ(table.Offset(), rs2gen::LookupTableOffset(options, c.kind));
        EXPECT_EQ(Values(table), gains) << c.kind;
    }
}

TEST(CalibrationTables,
     calibration_types_list_sigma_nought_first_and_none_last) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> tables;
        std::vector<std::string> kinds;
    };
    // Only Sigma Nought is respelled; other kinds keep their written case, and repeats are all
    // listed.
    const Case cases[] = {
        {"three kinds",
         {{"k=\"Beta Nought\"", "b.xml"},
          {"k=\"Sigma Nought\"", "s.xml"},
          {"k=\"Gamma\"", "g.xml"}},
         {"Sigma Nought", "Beta Nought", "Gamma", "None"}},
        {"Sigma Nought in another case is spelled the usual way",
         {{"k=\"gamma\"", "g.xml"}, {"k=\"sigma NOUGHT\"", "s.xml"}},
         {"Sigma Nought", "gamma", "None"}},
        {"every attribute counts, twice when written twice",
         {{"k=\"Gamma\" scale=\"dB\"", "g.xml"}, {"k=\"Gamma\"", "h.xml"}},
         {"Gamma", "dB", "Gamma", "None"}},
        {"no lookupTable element", {}, {"None"}},
    };
    rs2test::TempDir dir;
    for (const Case &c : cases) {
        // The same file is rewritten for each case, so each listing reads only that case's tables.
        dir.Write("product.xml", DescriptionNaming(c.tables));
        std::vector<std::string> expected;
        for (const std::string &kind : c.kinds)
            expected.push_back(":Calibration Type:" + kind);
        EXPECT_EQ(TakenListTexts(
                      ListCalibrationTypes(dir.File("product.xml").c_str())),
                  expected)
            << c.what;
    }
    // No document, no list.
    EXPECT_EQ(ListCalibrationTypes(nullptr), nullptr);
    // An absent file gives no list at all, not a list holding only None.
    EXPECT_EQ(ListCalibrationTypes(dir.File("absent.xml").c_str()), nullptr);
}

} // namespace
