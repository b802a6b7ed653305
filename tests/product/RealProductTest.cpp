// The real RADARSAT-2 product of shared/realdata, through the host API as a
// program sees it. The expected values are worked out here from the texts of
// product.xml, read with a scan of our own, and the rules of each value; the
// comments give the arithmetic for this product.

#include "host/Raster.hpp"
#include "host/geo/ModelSegments.hpp"
#include "host/geo/ProjectionServices.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XmlText.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kFolder =
    RS2_SOURCE_DIR "/../shared/realdata/rs2_slc_f0w2_hh_20170430";
const std::string kProductXml = kFolder + "/product.xml";

bool ProductPresent() {
    struct stat info {};
    return stat(kProductXml.c_str(), &info) == 0;
}

using rs2test::ElementTexts;
using rs2test::FirstText;

template <typename... Values>
std::string Format(const char *format, Values... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

double Number(const std::string &text) { return std::atof(text.c_str()); }

std::vector<double> Numbers(const std::string &text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, ' ');)
        numbers.push_back(Number(piece));
    return numbers;
}

// (h * 60 + m) * 60 + s of a date-time text.
double SecondsOfDay(const std::string &dateTime) {
    const int hours = std::atoi(dateTime.substr(11, 2).c_str());
    const int minutes = std::atoi(dateTime.substr(14, 2).c_str());
    return (hours * 60 + minutes) * 60 + Number(dateTime.substr(17));
}

struct TiePoint {
    double line, pixel, latitude, longitude, height;
};

std::vector<TiePoint> TiePoints(const std::string &xml) {
    std::vector<TiePoint> points;
    for (const std::string &block : ElementTexts(xml, "imageTiePoint"))
        points.push_back({Number(FirstText(block, "line")),
                          Number(FirstText(block, "pixel")),
                          Number(FirstText(block, "latitude")),
                          Number(FirstText(block, "longitude")),
                          Number(FirstText(block, "height"))});
    return points;
}

std::string Value(const host::Entries &entries, const std::string &key) {
    for (const auto &[name, value] : entries)
        if (name == key)
            return value;
    ADD_FAILURE() << "no entry " << key;
    return "";
}

// One dataset of the product for the whole suite: opening it parses three
// large files.
class RealProduct : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ProductPresent())
            return;
        xml = std::make_unique<std::string>(rs2test::FileText(kProductXml));
        try {
            raster =
                std::make_unique<host::Raster>(host::OpenRaster(kProductXml));
        } catch (const host::Error &error) {
            openFailure = error.what();
        }
    }
    static void TearDownTestSuite() {
        raster.reset();
        xml.reset();
    }
    void SetUp() override {
        if (!ProductPresent())
            GTEST_SKIP() << kProductXml << " is not there";
        ASSERT_NE(raster, nullptr) << openFailure;
    }

    static inline std::unique_ptr<std::string> xml;
    static inline std::unique_ptr<host::Raster> raster;
    static inline std::string openFailure;
};

} // namespace

TEST_F(RealProduct, metadata_holds_the_annotation_and_what_derives_from_it) {
    const host::Entries metadata = raster->Metadata(1);
    // The derived values, worked out by hand from the texts of product.xml:
    // - SLC far edge: (N - 1) * dx + R0 with the rewritten texts: N = 18465,
    //   dx = "%.3lf" of 4.73307896 = 4.733, R0 = "%.4lf" of
    //   915728.7974741652 = 915728.7975; 18464 * 4.733 + 915728.7975 =
    //   87390.112 + 915728.7975 = 1003118.9095.
    // - Wavelength: 299792458 / 5.404999242769673e9 = 0.05546577243...
    // - Acquisition: t1 = 08:43:16.790276 = 31396.790276 s, t2 =
    //   08:42:53.864993 = 31373.864993 s; mid = 31385.3276345 =
    //   08:43:05.3276345, printed with six decimals (the double is
    //   31385.32763449...): 08:43:05.327634Z, no trailing zero to remove;
    //   the date is that of rawDataStartTime.
    // - Pixels run from near to far range (pixelTimeOrdering Increasing).
    // - Attitude times become seconds of day: 08:42:53.864993 first.
    const std::pair<const char *, std::string> entries[] = {
        {"SlantRangeNearEdge", "915728.7975"},
        {"SlantRangeFarEdge", "1003118.9095"},
        {"RadarCenterWavelength", "0.0554658"},
        {"Acquisition_DateTime", "2017-04-30T08:43:05.327634Z"},
        {"RangeDistFirstpixel", "915728.7975"},
        {"RangeDistLastpixel", "1003118.9095"},
    };
    for (const auto &[key, value] : entries)
        EXPECT_EQ(Value(metadata, key), value) << key;
    EXPECT_EQ(Value(metadata, "SatAttitudes").substr(0, 13), "31373.864993;");
    // Latitude, longitude, height, line, pixel of each of the 1364 points.
    std::string grid;
    for (const TiePoint &t : TiePoints(*xml))
        grid += Format("%f;%f;%f;%f;%f;", t.latitude, t.longitude, t.height,
                       t.line, t.pixel);
    EXPECT_EQ(Value(metadata, "GeolocationGrid"), grid);
    // The seven texts of each state vector as written, each with its ';'.
    std::string positions;
    for (const std::string &vector : ElementTexts(*xml, "stateVector"))
        for (const char *field :
             {"timeStamp", "xPosition", "yPosition", "zPosition", "xVelocity",
              "yVelocity", "zVelocity"})
            positions += FirstText(vector, field) + ";";
    EXPECT_EQ(Value(metadata, "SatPositions"), positions);
}

// The dataset lists its image, its browse image and the side files its
// description names.
TEST_F(RealProduct, lists_its_image_browse_image_and_side_files) {
    const auto names = [](const std::vector<std::string> &paths) {
        std::vector<std::string> result;
        for (const std::string &path : paths)
            result.push_back(std::filesystem::path(path).filename());
        return result;
    };
    const host::FileLists files = raster->Files();
    EXPECT_EQ(names(files.images), std::vector<std::string>{"imagery_HH.tif"});
    EXPECT_EQ(names({files.browse}),
              std::vector<std::string>{"BrowseImage.tif"});
    EXPECT_EQ(names(files.auxiliary),
              (std::vector<std::string>{"lutBeta.xml", "lutGamma.xml",
                                        "lutSigma.xml", "readme.txt"}));
}

TEST_F(RealProduct, text_segment_holds_every_line_of_the_description) {
    std::vector<std::string> lines;
    std::istringstream in(*xml);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The file ends with a newline after its 15297th line.
    ASSERT_EQ(std::count(xml->begin(), xml->end(), '\n'), 15297);
    ASSERT_EQ(lines.size(), 15297u);
    EXPECT_EQ(raster->TextLines(), lines);
}

TEST_F(RealProduct, tie_points_thin_to_228_ground_control_points) {
    const std::vector<TiePoint> ties = TiePoints(*xml);
    // step = (1364 + 255) / 256 = 6; points 0, 6, ..., 1362: 1362 / 6 + 1
    const host::GcpSet gcps = raster->GroundControlPoints();
    ASSERT_EQ(gcps.points.size(), 228u);
    for (size_t k = 0; k < gcps.points.size(); ++k) {
        const TiePoint &tie = ties[6 * k];
        const host::GroundControlPoint &gcp = gcps.points[k];
        // Raster positions: the centre of the first pixel is at 0.5.
        EXPECT_EQ(gcp.pixel, tie.pixel + 0.5) << k;
        EXPECT_EQ(gcp.line, tie.line + 0.5) << k;
        EXPECT_EQ(gcp.x, tie.longitude) << k;
        EXPECT_EQ(gcp.y, tie.latitude) << k;
        EXPECT_EQ(gcp.z, tie.height) << k;
    }
}

TEST_F(RealProduct, projection_is_utm_in_the_zone_of_the_first_tie_point) {
    // Longitude 147.776: zone floor((147.776 + 180) / 6) + 1 = 55; latitude
    // -25.978: band floor((-25.978 + 80) / 8) = 6 of "CDEFGHJKLM...", J.
    const TiePoint first = TiePoints(*xml).front();
    ASSERT_NEAR(first.longitude, 147.776, 1e-3);
    ASSERT_NEAR(first.latitude, -25.978, 1e-3);
    EXPECT_STREQ(raster->Projection().geosys, "UTM 55 J D000");
    EXPECT_EQ(raster->ProjectionCode(), kGeosysUTM);
}

TEST_F(RealProduct, rpc_block_carries_the_coefficients_of_the_product) {
    const std::vector<unsigned char> block = raster->BinarySegment();
    ASSERT_EQ(block.size(), static_cast<size_t>(kRFBlockSize));
    rs2test::RecordKeeper rpc(VXBBinaryToRFInfo(block.data(), kRFBlockSize));
    ASSERT_NE(rpc, nullptr);
    EXPECT_EQ(rpc->width, 18465);
    EXPECT_EQ(rpc->height, 30466);
    EXPECT_EQ(rpc->lineOffset, Number(FirstText(*xml, "lineOffset")));
    EXPECT_EQ(rpc->longitudeScale, Number(FirstText(*xml, "longitudeScale")));
    const std::pair<const char *, const double *> polynomials[] = {
        {"lineNumeratorCoefficients", rpc->lineNumeratorCoefficients},
        {"lineDenominatorCoefficients", rpc->lineDenominatorCoefficients},
        {"pixelNumeratorCoefficients", rpc->pixelNumeratorCoefficients},
        {"pixelDenominatorCoefficients", rpc->pixelDenominatorCoefficients},
    };
    for (const auto &[tag, coefficients] : polynomials) {
        const std::vector<double> expected = Numbers(FirstText(*xml, tag));
        ASSERT_EQ(expected.size(), 20u) << tag;
        EXPECT_EQ(std::vector<double>(coefficients, coefficients + 20),
                  expected)
            << tag;
    }
}

TEST_F(RealProduct, orbit_holds_every_state_vector) {
    ASSERT_TRUE(raster->HasOrbit());
    const host::OrbitRecord orbit = raster->Orbit();
    const std::vector<std::string> vectors = ElementTexts(*xml, "stateVector");
    ASSERT_EQ(orbit.stateVectors.size(), vectors.size());
    for (size_t i = 0; i < vectors.size(); ++i) {
        const StateVector_t &got = orbit.stateVectors[i];
        const std::string &text = vectors[i];
        const std::string time = FirstText(text, "timeStamp");
        EXPECT_STREQ(got.time, time.c_str()) << i;
        EXPECT_NEAR(got.seconds, SecondsOfDay(time), 1e-9) << i;
        const char *const axes[] = {"x", "y", "z"};
        for (int a = 0; a < 3; ++a) {
            const std::string axis = axes[a];
            EXPECT_EQ(got.position[a],
                      Number(FirstText(text, axis + "Position")))
                << i << " " << axis;
            EXPECT_EQ(got.velocity[a],
                      Number(FirstText(text, axis + "Velocity")))
                << i << " " << axis;
        }
    }
}

// So no transform may stand for it in an export: GDAL finds every tie point
// as a control point, no geotransform, and the RPC model, which this
// product's tie points agree with.
TEST_F(RealProduct, export_is_placed_by_every_tie_point_and_the_rpc_model) {
    rs2test::TempDir out;
    const std::string file = out.File("sigma.tif");
    const rs2test::CommandResult result =
        rs2test::RunShell(rs2test::Quoted(RS2_TOOL) + " export " +
                          rs2test::Quoted(kProductXml + "?c=sigma") + " " +
                          rs2test::Quoted(file) + " --size 1847 3047");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const rs2test::CommandResult info =
        rs2test::RunShell("gdalinfo " + rs2test::Quoted(file));
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    size_t gcps = 0;
    for (size_t at = info.output.find("GCP["); at != std::string::npos;
         at = info.output.find("GCP[", at + 1))
        ++gcps;
    EXPECT_EQ(gcps, TiePoints(*xml).size());
    EXPECT_EQ(info.output.find("GeoTransform"), std::string::npos);
    EXPECT_NE(info.output.find("RPC Metadata"), std::string::npos);
}

TEST_F(RealProduct, opens_under_every_calibration_choice) {
    // Complex samples: 7 (complex int16) raw, 9 (complex float32) calibrated.
    const struct {
        const char *choice;
        int32_t type;
        const char *calibration;
    } cases[] = {{"none", 7, "None"},
                 {"sigma", 9, "Sigma0"},
                 {"beta", 9, "Beta0"},
                 {"gamma", 9, "Gamma"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        const host::Raster opened =
            host::OpenRaster(kProductXml + "?c=" + c.choice);
        EXPECT_EQ(opened.ChannelType(1), c.type);
        EXPECT_EQ(Value(opened.Metadata(1), "SAR_Calibration"), c.calibration);
    }
}
