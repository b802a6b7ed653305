/*
 * Tests LoadProduct, which reads a product description through a ProductReader and either returns
 * a newly allocated calibrated-image model, returns null, or throws. The generator writes each
 * product into a temporary folder, mostly without image files. The test compares the returned
 * model's dynamic class by its demangled name. Other cases check that the model and the reader
 * follow the description, that calibration is applied only for some types and options, and that
 * unparsable input gives no model. After every load the XML initialization count must be back at
 * its start, so loading balances its own initialization even when it throws.
 */
#include "product/ProductLoading.hpp"

#include "host/core/Exception.hpp"
#include "host/core/XmlUtil.hpp"
#include "host/raster/RasterServices.hpp"
#include "model/ProductVariants.hpp"
#include "product/Bands.hpp"
#include "product/DocumentAccess.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tools/generator/ProductGenerator.hpp"
#include "tools/generator/SceneGeometry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using ModelPtr = std::unique_ptr<ZirOdi2CalibImage>;

// The class name of a model, or "none".
std::string ClassOf(const ZirOdi2CalibImage *model) {
    // A null model prints as "none", the outcome of a load that finds no class for the product.
    if (model == nullptr)
        return "none";
    int status = -1;
    // __cxa_demangle returns a malloc'd buffer, so std::free releases it; on failure status is
    // nonzero and the pointer is null, hence the fallback text.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(*model).name(), nullptr, nullptr, &status),
        &std::free);
    return status == 0 ? name.get() : "unnamed class";
}

// A generated product small enough to write quickly; the image files are
// left out, the elements naming them stay.
rs2gen::ProductOptions Options(const std::string &type,
                               std::vector<std::string> polarizations,
                               const std::string &acquisition = "") {
    // Only the acquisition type and the image switch are overridden; an empty acquisition type is
    // passed on as given.
    auto options = rs2test::SmallProduct(type, std::move(polarizations));
    options.acquisitionType = acquisition;
    options.images = false;
    return options;
}

// Each row pairs type, polarizations and acquisition with the expected class; GCD and "SGF " with
// a trailing space throw, while an Ultrafine dual-polarization SLC gives no model without
// throwing.
TEST(LoadProduct, chooses_the_class_from_the_first_row_that_applies) {
    const std::vector<std::string> quad = {"HH", "HV", "VH", "VV"};
    struct Case {
        rs2gen::ProductOptions options;
        const char *expected; // class name, "none" or "exception"
    } cases[] = {
        {Options("SLC", {"HH"}, "Fine"), "ZirOdi2SLC"},
        {Options("SSG", {"HH"}, "ScanSAR Narrow"), "RUZ2GeocCR"},
        {Options("GCD", {"HH"}), "exception"},
        {Options("SLC", quad, "Standard Quad Polarization"), "ZirOdi2SLCS4C"},
        {Options("SLC", {"HH", "HV"}, "Standard"), "ZirOdi2SLCS2C"},
        {Options("SLC", {"HH", "HV"}, "Ultrafine"), "none"},
        {Options("SGF", quad, "Fine Quad Polarization"), "RUZ2GrpC4R"},
        {Options("SCW", {"HH", "HV"}, "ScanSAR Wide"), "RUZ2GrpC2R"},
        {Options("SPG", quad, "Standard Quad Polarization"), "RUZ2GeocC4R"},
        {Options("SSG", {"HH", "HV"}, "Wide"), "RUZ2GeocC2R"},
        // Type names are whole texts, case ignored.
        {Options("sgf", {"HH"}), "RUZ2GrpcCR"},
        {Options("SGF ", {"HH"}), "exception"},
    };
    // Taken once so each case can check that its load left the XML initialization count unchanged.
    const int start = ORV_XMLUtil::InitializeCount();
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.options.productType + "\" " +
                     std::to_string(c.options.polarizations.size()) +
                     " image(s) \"" + c.options.acquisitionType + "\"");
        rs2test::TempDir dir;
        auto product = rs2gen::GenerateProduct(dir.Path(), c.options);
        ProductReader reader;
        std::string outcome;
        try {
            // Owning the result here deletes a returned model before the next case.
            ModelPtr model(
                LoadProduct(reader, product.productXml.c_str(), "sigma"));
            outcome = ClassOf(model.get());
        } catch (const orv::Exception &error) {
            // Only the unknown-type error is expected, with error number 0; any other
            // orv::Exception fails these checks.
            EXPECT_STREQ(error.what(), "Unknown product type");
            EXPECT_EQ(error.Number(), 0);
            outcome = "exception";
        }
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(ORV_XMLUtil::InitializeCount(), start);
    }
}

TEST(LoadProduct, fills_the_model_from_the_description) {
    rs2test::TempDir dir;
    // Polarizations are listed HV first, yet the checks below find HH in band 0 and HV in band 2,
    // so band slots do not follow the order of the options.
    auto options = Options("SGF", {"HV", "HH"}, "Fine");
    options.images = true;
    auto product = rs2gen::GenerateProduct(dir.Path(), options);
    ProductReader reader;
    ModelPtr model(LoadProduct(reader, product.productXml.c_str(), "sigma"));
    ASSERT_EQ(ClassOf(model.get()), "RUZ2GrpC2R");
    // The reader records the exact path text it was given.
    EXPECT_STREQ(reader.productPath, product.productXml.c_str());
    // The product directory is the description's folder with a trailing slash.
    EXPECT_EQ(std::string(model->GetProductDirectory()), dir.Path() + "/");
    ASSERT_NE(model->FindBand(0), nullptr);
    ASSERT_NE(model->FindBand(2), nullptr);
    EXPECT_STREQ(model->FindBand(0)->fileName,
                 rs2gen::ImageFileName("HH").c_str());
    EXPECT_STREQ(model->FindBand(2)->fileName,
                 rs2gen::ImageFileName("HV").c_str());
    const rs2gen::ProductLayout layout =
        rs2gen::SceneGeometry(options).Layout();
    // Looks come back as the decimal text of the generated layout's integer looks.
    EXPECT_EQ(model->GetRangeLooks(), std::to_string(layout.rangeLooks));
    EXPECT_EQ(model->GetAzimuthLooks(), std::to_string(layout.azimuthLooks));
    EXPECT_EQ(model->Width(), options.width);
    EXPECT_EQ(model->Height(), options.height);
}

TEST(LoadProduct, applies_calibration_only_where_asked_and_permitted) {
    struct Case {
        const char *type;
        const char *option;
        bool calibrated;
    } cases[] = {
        {"SGF", "sigma", true}, {"SGF", "gamma", true},  {"SLC", "beta", true},
        {"SGF", "none", false}, {"SSG", "sigma", false}, {"SPG", "beta", false},
    };
    // Only SGF and SLC with a named calibration are calibrated; option "none" and the SSG and SPG
    // types report "None" and leave the calibration table empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " +
                     (c.option ? c.option : "null"));
        rs2test::TempDir dir;
        auto options = Options(c.type, {"HH"});
        auto product = rs2gen::GenerateProduct(dir.Path(), options);
        ProductReader reader;
        ModelPtr model(
            LoadProduct(reader, product.productXml.c_str(), c.option));
        ASSERT_NE(model, nullptr);
        // The calibration type is not null even when uncalibrated, so it can be compared as text.
        ASSERT_NE(model->GetCalibrationType(), nullptr);
        EXPECT_EQ(std::string(model->GetCalibrationType()) != "None",
                  c.calibrated);
        EXPECT_EQ(model->CalibrationTable().Size() > 0, c.calibrated);
        // Incidence angles are read for every class.
        EXPECT_EQ(model->IncidenceTable().Size(),
                  static_cast<size_t>(options.width));
    }
}

TEST(LoadProduct, gives_no_model_for_what_cannot_be_parsed) {
    rs2test::TempDir dir;
    const int start = ORV_XMLUtil::InitializeCount();
    ProductReader reader;
    // A null path yields no model and leaves productPath null; a missing file also yields none,
    // but its path is still recorded.
    EXPECT_EQ(LoadProduct(reader, nullptr, ""), nullptr);
    EXPECT_EQ(reader.productPath, nullptr);
    EXPECT_EQ(LoadProduct(reader, dir.File("missing.xml").c_str(), ""),
              nullptr);
    EXPECT_STREQ(reader.productPath, dir.File("missing.xml").c_str());
    // The failing loads must also undo their XML initialization.
    EXPECT_EQ(ORV_XMLUtil::InitializeCount(), start);
}

} // namespace
