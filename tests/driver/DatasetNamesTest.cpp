/*
 * Checks how dataset names are handled and how generated products open. The first test runs names
 * through NormalizeDatasetName and compares both the canonical text and the exact warnings raised
 * for unknown query keys. The other tests open small generated products with OpenDataset. They
 * check the raw channel type declared for each product family and calibration. They also check
 * that failed opens and a repeated close bring the live-handle and XML-platform counts back to
 * their starting values.
 */
#include "driver/DatasetNames.hpp"
#include "driver/OpenDatasets.hpp"
#include "host/core/ErrorReports.hpp"
#include "host/core/Exception.hpp"
#include "host/core/HostMemory.hpp"
#include "host/core/XmlUtil.hpp"
#include "host/raster/RasterHandle.hpp"
#include "host/raster/RasterServices.hpp"
#include "tests/support/Datasets.hpp"
#include "tests/support/GeneratedFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Returns the normalized text as a std::string, so EXPECT_EQ can compare it directly.
std::string Normalized(const std::string &name) {
    const host::HostText text(NormalizeDatasetName(name.c_str()));
    return text.get();
}

using rs2test::GeneratedFolder;
using rs2test::SmallProduct;
} // namespace

TEST(DatasetNames, canonical_forms_and_unknown_keys_warned_about_by_name) {
    // The colon form resolves to an absolute file URL, so its expected text is built from the
    // working directory.
    const std::string absolute =
        "file://" + (std::filesystem::current_path() / "dir/product.xml")
                        .lexically_normal()
                        .string();
    // Each case gives a name, its canonical form and the keys expected in warnings, in order.
    // Calibration values are percent-decoded and shortened (Sigma%20Nought becomes Sigma), and key
    // matching is case-sensitive (C is unknown). Unknown keys remain in the canonical name.
    const struct {
        std::string name, canonical;
        std::vector<std::string> unknownKeys;
    } cases[] = {
        {"dir/product.xml", "dir/product.xml", {}},
        {"dir/product.xml?c=Sigma%20Nought", "dir/product.xml?c=Sigma", {}},
        {"dir/product.xml?c=Gamma", "dir/product.xml?c=gamma", {}},
        {"dir/product.xml?x=1", "dir/product.xml?x=1", {"x"}},
        {"dir/product.xml?calibration=sigma&C=gamma",
         "dir/product.xml?calibration=sigma&C=gamma",
         {"calibration", "C"}},
        {"file:///data/p/product.xml?c=beta%20nought",
         "file:///data/p/product.xml?c=Beta",
         {}},
        {"dir/product.xml:CALIBRATION TYPE:Beta Nought",
         absolute + "?c=Beta",
         {}},
        {"dir/product.xml:Other:Thing", "dir/product.xml:Other:Thing", {}},
        // In a plain file name a '%' is only a letter.
        {"dir%/product.xml", "dir%/product.xml", {}},
    };
    for (const auto &c : cases) {
        // Warnings are cleared for each case, so the comparison sees only the warnings from this
        // name.
        host::ClearWarnings();
        EXPECT_EQ(Normalized(c.name), c.canonical) << c.name;
        std::vector<std::string> expected;
        // One warning is expected for each unknown key, in the order the keys appear in the name.
        for (const std::string &key : c.unknownKeys)
            expected.push_back("The dataset name " + c.name +
                               " holds the unknown key \"" + key +
                               "\", which is ignored; the only key known is "
                               "\"c\" (the calibration: sigma, beta, gamma "
                               "or none)");
        EXPECT_EQ(host::Warnings(), expected) << c.name;
    }
}

// The same query changes the code for some families and not others: sigma moves SLC from 7 to 9
// but leaves SSG at 3, and the colon Gamma form on SCW gives the code that ?c=Beta gives on SGF.
TEST(OpenDataset, declares_type_codes_by_calibration_and_family) {
    const struct {
        const char *type, *suffix;
        int32_t code;
    } cases[] = {
        {"SLC", "", 7},
        {"SLC", "?c=sigma", 9},
        {"SLC", "?c=none", 7},
        {"SGF", "", 3},
        {"SGF", "?c=Beta", 4},
        {"SSG", "?c=sigma", 3}, // geocoded: never
        {"SCW", ":Calibration Type:Gamma", 4},
    };
    for (const auto &c : cases) {
        const GeneratedFolder generated(SmallProduct(c.type));
        const std::string xml = generated.product.productXml + c.suffix;
        rs2test::DatasetKeeper handle(OpenDataset(xml.c_str(), "R"));
        ASSERT_NE(handle, nullptr) << xml;
        // Only the type of channel 1 is checked.
        EXPECT_EQ(RawChanType(handle.get(), 1), c.code) << xml;
    }
}

// Every open that fails, and every close, gives back the handles and the
// XML platform it took.
TEST(OpenDataset, failed_opens_and_closes_leave_nothing_behind) {
    // The counts are taken before any folder is generated or opened, so the final checks cover
    // every open below.
    const size_t handlesBefore = host::LiveHandleCount();
    const int platformBefore = ORV_XMLUtil::InitializeCount();
    const GeneratedFolder unknown(SmallProduct("XYZ"));
    // An unknown product type throws, while the two opens that follow return null instead.
    EXPECT_THROW(OpenDataset(unknown.product.productXml.c_str(), "r"),
                 orv::Exception);
    // A multi-image SLC product of a mode without a class opens nothing.
    rs2gen::ProductOptions options = SmallProduct("SLC", {"HH", "HV"});
    options.acquisitionType = "Ultrafine";
    const GeneratedFolder noClass(options);
    EXPECT_EQ(OpenDataset(noClass.product.productXml.c_str(), "r"), nullptr);
    EXPECT_EQ(OpenDataset(noClass.folder.File("missing.xml").c_str(), "r"),
              nullptr);
    const GeneratedFolder good(SmallProduct());
    // The name with c=Sigma0 throws, even though the product itself opens without a query.
    EXPECT_THROW(
        OpenDataset((good.product.productXml + "?c=Sigma0").c_str(), "r"),
        orv::Exception);

    FILE *handle = OpenDataset(good.product.productXml.c_str(), "r");
    ASSERT_NE(handle, nullptr);
    // The dataset handle and its one image file are open.
    EXPECT_EQ(host::LiveHandleCount(), handlesBefore + 2);
    CloseDataset(handle);
    CloseDataset(handle); // a second close does nothing

    // After the close, the open-dataset list is empty, and both counts are back to their starting
    // values.
    EXPECT_TRUE(OpenDatasets().empty());
    EXPECT_EQ(host::LiveHandleCount(), handlesBefore);
    EXPECT_EQ(ORV_XMLUtil::InitializeCount(), platformBefore);
}
