/*
 * Tests ExtractProductMetadata by writing small product descriptions, and optionally a
 * ProductDescription.self side file, into a temporary folder. Each is parsed and extracted into a
 * ZirOdi2SLC model, whose metadata list is then read by key. The cases cover source entries copied
 * under one or two keys and entries that are always set. They also cover the slant range far edge,
 * derived from near edge plus line length or from a ground-to-slant polynomial. Range distances
 * swapped by pixel order and side-file entries appended under their own keys are checked as well.
 */
#include "product/MetadataExtraction.hpp"

#include "host/core/TextServices.hpp"
#include "model/ProductVariants.hpp"
#include "product/DocumentAccess.hpp"
#include "product/ProductLoading.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using rs2test::ListEntry;

// A product description written into its own folder and run through the
// extraction into a model; the metadata and tie points stay with the model.
class Extraction {
  public:
    // Wraps the body in a product root with an XML declaration; the side file is written only when
    // text is given.
    explicit Extraction(const std::string &productBody,
                        const std::string &sideFile = std::string()) {
        const std::string path =
            dir.Write("product.xml", "<?xml version=\"1.0\"?>\n<product>" +
                                         productBody + "</product>\n");
        if (!sideFile.empty())
            dir.Write("ProductDescription.self", sideFile);
        // The reader is pointed at the written description before extraction runs.
        reader.productPath = HString(path.c_str());
        // The parse ends with the constructor; only the model keeps the extracted metadata and tie
        // points.
        DocumentParse parse(path.c_str());
        EXPECT_NE(parse.Document(), nullptr);
        ExtractProductMetadata(reader, parse.Document(), &model);
    }

    // nullopt means the key is absent; an entry set to empty text gives "".
    std::optional<std::string> Value(const char *key) const {
        return ListEntry(model.GetMetadata(), key);
    }
    const ZirOdi2CalibImage &Model() const { return model; }

  private:
    rs2test::TempDir dir;
    ProductReader reader;
    ZirOdi2SLC model;
};

std::string ProductTypeElement(const std::string &type) {
    return "<productType>" + type + "</productType>";
}

TEST(MetadataExtraction, source_entries_are_copied_when_present) {
    Extraction extraction("<productId>PDS_1</productId>"
                          "<beamModeMnemonic>F0W2</beamModeMnemonic>"
                          "<acquisitionType>Fine</acquisitionType>"
                          "<passDirection>Ascending</passDirection>"
                          "<antennaPointing>Right</antennaPointing>"
                          "<pulseRepetitionFrequency>1328.8"
                          "</pulseRepetitionFrequency>"
                          "<satelliteHeight>802440</satelliteHeight>");
    // Some values land under two keys (productId and SourceID, passDirection and OrbitDirection),
    // and PlatformName is set with no element at all.
    const std::pair<const char *, const char *> entries[] = {
        {"PlatformName", "RADARSAT-2"},
        {"productId", "PDS_1"},
        {"SourceID", "PDS_1"},
        {"BeamMode", "F0W2"},
        {"Acquisition_Type", "Fine"},
        {"OrbitDirection", "Ascending"},
        {"passDirection", "Ascending"},
        {"LookDirection", "Right"},
        {"PulseRepetitionFrequency", "1328.8"},
        {"SatelliteAltitude", "802440"},
    };
    for (const auto &[key, value] : entries)
        EXPECT_EQ(extraction.Value(key), value) << key;
    // antennaPointing is kept only as LookDirection, not under its own name.
    EXPECT_EQ(extraction.Value("antennaPointing"), std::nullopt);

    // An empty element counts as missing; the look direction is always set.
    // A zero frequency gives no wavelength rather than an infinite one.
    Extraction empty("<beamModeMnemonic></beamModeMnemonic>"
                     "<radarCenterFrequency>0</radarCenterFrequency>");
    EXPECT_EQ(empty.Value("BeamMode"), std::nullopt);
    EXPECT_EQ(empty.Value("LookDirection"), "");
    EXPECT_EQ(empty.Value("antennaPointing"), std::nullopt);
    EXPECT_EQ(empty.Value("PlatformName"), "RADARSAT-2");
    EXPECT_EQ(empty.Value("RadarCenterWavelength"), std::nullopt);
    // With no tie points the grid entry is still set, to empty text.
    EXPECT_EQ(empty.Value("GeolocationGrid"), "");
    EXPECT_EQ(empty.Model().GetTiePointCount(), 0);
}

// Formatted with the sample count, pixel order, ground range origin and an optional coefficients
// element; spacing 2.5 and near edge 800000 are fixed.
const char *const kRangeGeometry =
    "<rasterAttributes><numberOfSamplesPerLine>%d</numberOfSamplesPerLine>"
    "<sampledPixelSpacing>2.5</sampledPixelSpacing>"
    "<pixelTimeOrdering>%s</pixelTimeOrdering></rasterAttributes>"
    "<sarProcessingInformation><slantRangeNearEdge>800000"
    "</slantRangeNearEdge></sarProcessingInformation>"
    "<slantRangeToGroundRange><groundRangeOrigin>%s</groundRangeOrigin>"
    "%s</slantRangeToGroundRange>";

// 101 samples span 100 spacings, so a line covers 100 * 2.5 = 250.
std::string RangeGeometry(const std::string &type, const char *pixelOrder,
                          const char *origin, const char *coefficients) {
    return ProductTypeElement(type) +
           MkName(kRangeGeometry, 101, pixelOrder, origin, coefficients);
}

// A ground range (SGF) product in increasing pixel order whose polynomial is the given coefficient
// text.
std::string SlantPolynomial(const char *coefficients, const char *origin) {
    return RangeGeometry("SGF", "Increasing", origin,
                         MkName("<groundToSlantRangeCoefficients>%s"
                                "</groundToSlantRangeCoefficients>",
                                coefficients));
}

TEST(MetadataExtraction, far_edge_follows_the_product_geometry) {
    struct Case {
        const char *comment;
        std::string body;
        std::optional<std::string> farEdge;
    };
    // 800000 + 250 = 800250 for a slant range product.
    const Case cases[] = {
        {"slant range product: near edge plus the line length",
         RangeGeometry("SLC", "Increasing", "0", ""), "800250.0000"},
        // g = 100 * 2.5 - 50 = 200: 1000 + 2 * 200 + 0.5 * 200^2
        {"ground range product: the polynomial at the line's end",
         SlantPolynomial("1000 2 0.5 0 0 0", "50"), "21400.0000"},
        {"every coefficient counts", SlantPolynomial("0 0 0 0 0 2e-10", "0"),
         "195.3125"}, // 250^5 * 2e-10
        {"numbers up to the first text that is none",
         SlantPolynomial("1000 2 x 7", "50"), "1400.0000"}, // 1000 + 2 * 200
        {"ground range product without a polynomial",
         RangeGeometry("SGF", "Increasing", "0", ""), std::nullopt},
        {"no ground range origin",
         ProductTypeElement("SLC") +
             "<rasterAttributes><numberOfSamplesPerLine>101"
             "</numberOfSamplesPerLine><sampledPixelSpacing>2.5"
             "</sampledPixelSpacing></rasterAttributes>"
             "<sarProcessingInformation><slantRangeNearEdge>800000"
             "</slantRangeNearEdge></sarProcessingInformation>",
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        // The far edge is written with four decimals, or left out when it cannot be derived.
        EXPECT_EQ(Extraction(c.body).Value("SlantRangeFarEdge"), c.farEdge);
    }
}

TEST(MetadataExtraction, range_distances_follow_the_pixel_order) {
    struct Case {
        const char *comment;
        std::string body;
        std::optional<std::string> first;
        std::optional<std::string> last;
    };
    // Decreasing order swaps the ends: the first pixel takes the far edge and the last the near
    // edge; with no far edge only the last is set.
    const Case cases[] = {
        {"far range first", RangeGeometry("SLC", "Decreasing", "0", ""),
         "800250.0000", "800000.0000"},
        {"no far edge, flipped", RangeGeometry("SGF", "Decreasing", "0", ""),
         std::nullopt, "800000.0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        Extraction extraction(c.body);
        EXPECT_EQ(extraction.Value("RangeDistFirstpixel"), c.first);
        EXPECT_EQ(extraction.Value("RangeDistLastpixel"), c.last);
    }
}

TEST(MetadataExtraction, side_file_entries_are_appended) {
    // startTime from the side file becomes Acquisition_StartTime. Its BeamMode goes under
    // sourceInfo_BeamMode, leaving the product's own BeamMode unchanged.
    Extraction extraction(
        "<beamModeMnemonic>F0W2</beamModeMnemonic>",
        "sourceInfo=\n  startTime = 2010-05-01T10:20:30.000000Z;\n"
        "  BeamMode = side;\n");
    EXPECT_EQ(extraction.Value("Acquisition_StartTime"),
              "2010-05-01T10:20:30.000000Z");
    EXPECT_EQ(extraction.Value("sourceInfo_BeamMode"), "side");
    EXPECT_EQ(extraction.Value("BeamMode"), "F0W2");
}

} // namespace
