/*
 * Each test gets a freshly generated SGF product with HH and HV GeoTIFFs, and warnings are cleared
 * first. The tests add a band to a RUZ2GrpcCR and read the outcome from Width() and
 * host::Warnings(). An image that opens leaves the product's width and no warning. A rejected one
 * leaves width 0 and exactly one warning naming the sample layout required.
 */
#include "model/ZirOdi2CalibImage.hpp"

#include "host/core/ErrorReports.hpp"
#include "model/ProductVariants.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/TiffWriter.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kHH = static_cast<int32_t>(Polarization::HH);

// A generated dual-polarization product with its GeoTIFFs.
class ImageFiles : public ::testing::Test {
  protected:
    void SetUp() override { host::ClearWarnings(); }

    const rs2gen::ProductOptions options =
        rs2test::SmallProduct("SGF", {"HH", "HV"}, 40, 24);
    // Members initialize in declaration order, so options must stay declared before generated,
    // which is built from it.
    const rs2test::GeneratedFolder generated{options};
    const rs2gen::GeneratedProduct &product = generated.product;
};

TEST_F(ImageFiles, opens_nothing_for_a_band_without_a_file_name) {
    RUZ2GrpcCR model;
    model.SetProductDirectory(product.productXml.c_str());
    // A null name becomes an empty file name, opens no image and is not reported as a warning.
    model.AddBand(kHH, nullptr);
    EXPECT_STREQ(model.FindBand(kHH)->fileName, "");
    EXPECT_EQ(model.Width(), 0);
    EXPECT_EQ(model.FindBand(kHH)->imageHandle, nullptr);
    EXPECT_TRUE(host::Warnings().empty());
}

// Links, names that climb out and images of the wrong kind are cases of the
// broken-product manifest; a complex product's layout is checked here.
TEST_F(ImageFiles, serves_only_images_whose_samples_the_product_can_hold) {
    const std::string folder =
        std::filesystem::path(product.productXml).parent_path().string();
    rs2test::TiffShape shape;
    shape.width = 4;
    shape.height = 3;
    shape.bitsPerSample = 64;
    shape.sampleFormat = SAMPLEFORMAT_COMPLEXINT;
    // A 4 x 3 image of 64-bit complex integers, which neither an SLC nor an SGF product accepts.
    rs2test::WriteTiff(folder + "/cint32.tif", shape,
                       [](uint32_t, uint32_t, uint32_t) { return 70000.0; });
    const std::string image = rs2gen::ImageFileName("HH");
    struct Case {
        std::string name;
        ProductType type;
        const char *warning; // null when the image opens
    } cases[] = {
        {image, ProductType::SGF, nullptr},
        {"cint32.tif", ProductType::SLC, "pairs of 16-bit integers"},
        {"cint32.tif", ProductType::SGF, "must be integers"},
        {image, ProductType::SLC, "pairs of 16-bit integers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::ClearWarnings();
        RUZ2GrpcCR model;
        // The product type decides which sample layout is accepted. The generated SGF image is
        // rejected as SLC.
        model.SetProductType(static_cast<int32_t>(c.type));
        model.SetProductDirectory(product.productXml.c_str());
        model.AddBand(kHH, c.name.c_str());
        EXPECT_EQ(model.Width(), c.warning ? 0 : options.width);
        const std::vector<std::string> warnings = host::Warnings();
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos)
            << warnings[0];
    }
}

} // namespace
