/*
 * Generates products into temporary folders with GenerateProduct and reads every written part back
 * on its own: images through plain libtiff, product.xml and the lookup tables through a Xerces DOM
 * parser, and the side file as text. The generator's truth functions (DetectedSample,
 * ComplexSample, LookupTableGains, LookupTableOffset, IncidenceAngleDegrees) are the reference, so
 * the tests either compare files with them or derive values independently from the geometry.
 * TiffReader, XmlDocument and RationalFunctionAxis wrap the readers so each test only states its
 * expectations. Further tests cover seed repeatability, options that leave parts out, option
 * checks that refuse before anything is written, and slant-range column spacing.
 */
#include "tools/generator/ProductGenerator.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tools/generator/SceneGeometry.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rs2gen::GenerateProduct;
using rs2gen::ProductOptions;
using rs2test::FileText;
namespace fs = std::filesystem;

// 180 / π, used to turn IncidenceAngleDegrees into radians for the trigonometry in the
// lookup-table test.
constexpr double degreesPerRadian = 57.29577951308232;
// GeoTIFF tags, unknown to plain libtiff.
constexpr uint32_t modelTiepointTag = 33922;

// Owns a TIFF opened for reading with plain libtiff, which knows nothing of
// the GeoTIFF tags unless the generator registered them: its messages about
// them are expected and kept quiet.
class TiffReader {
  public:
    // The handlers are set on the options before TIFFOpenExt, so messages raised during the open
    // itself are silenced too; when the open fails, tiff stays null and IsOpen reports it rather
    // than the constructor throwing.
    explicit TiffReader(const std::string &path) {
        const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)>
            options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &Quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &Quiet, nullptr);
        tiff = TIFFOpenExt(path.c_str(), "r", options.get());
    }
    ~TiffReader() {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    bool IsOpen() const { return tiff != nullptr; }

    // Reads a single-valued tag. Value must be the type libtiff stores for that tag (uint32_t for
    // the image sizes, uint16_t for bits per sample). A missing tag records a non-fatal failure
    // naming the tag and returns a value-initialised Value, so the caller's own check fails as
    // well.
    template <typename Value> Value Field(uint32_t tag) const {
        Value value{};
        EXPECT_EQ(TIFFGetField(tiff, tag, &value), 1) << "tag " << tag;
        return value;
    }

    // An array tag whose count type depends on how the tag was registered;
    // empty when the file lacks it.
    template <typename Value> std::vector<Value> Array(uint32_t tag) const {
        const TIFFField *field = TIFFFieldWithTag(tiff, tag);
        const void *data = nullptr;
        uint32_t count = 0;
        // libtiff hands back the count as a uint32 for TIFF_VARIABLE2 fields and as a uint16
        // otherwise; passing the wrong width would write past the count variable, so the branch
        // follows the field's registration.
        if (field != nullptr && TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
            if (TIFFGetField(tiff, tag, &count, &data) != 1)
                return {};
        } else {
            uint16_t shortCount = 0;
            if (field == nullptr ||
                TIFFGetField(tiff, tag, &shortCount, &data) != 1)
                return {};
            count = shortCount;
        }
        // data points into memory the TIFF handle owns; copying it into the vector gives the
        // caller values that do not depend on that memory.
        const Value *first = static_cast<const Value *>(data);
        return std::vector<Value>(first, first + count);
    }

    std::vector<uint16_t> Line(uint32_t y) const {
        std::vector<uint16_t> line(size_t(TIFFScanlineSize64(tiff)) / 2);
        EXPECT_EQ(TIFFReadScanline(tiff, line.data(), y, 0), 1) << "line " << y;
        return line;
    }

  private:
    // Matches libtiff's extended handler signature; returning nonzero marks the message as
    // handled, so the default handler does not print it.
    static int Quiet(TIFF *, void *, const char *, const char *, va_list) {
        return 1;
    }

    TIFF *tiff = nullptr;
};

// transcode allocates through Xerces' memory manager, so the result must go back through
// XMLString::release; the deleter does that on every path. A null result becomes an empty string.
std::string Narrow(const XMLCh *text) {
    const std::unique_ptr<char, void (*)(char *)> narrow(
        xercesc::XMLString::transcode(text),
        [](char *p) { xercesc::XMLString::release(&p); });
    return narrow ? narrow.get() : "";
}

// A parsed XML file whose elements are looked up by tag anywhere in it, as
// the driver does. Malformed XML throws from the constructor.
class XmlDocument {
  public:
    // setErrorHandler must precede parse: HandlerBase throws on fatal errors, which is what makes
    // malformed XML throw from here.
    explicit XmlDocument(const std::string &path) {
        parser.setErrorHandler(&throwOnFatalError);
        parser.parse(path.c_str());
    }
    // getElementsByTagName on the document searches the whole tree in document order, so equal
    // tags at any depth are all returned; getTextContent joins all descendant text. An absent tag
    // gives an empty vector.
    std::vector<std::string> Texts(const std::string &tag) const {
        const std::unique_ptr<XMLCh, void (*)(XMLCh *)> wide(
            xercesc::XMLString::transcode(tag.c_str()),
            [](XMLCh *p) { xercesc::XMLString::release(&p); });
        const xercesc::DOMNodeList *nodes =
            parser.getDocument()->getElementsByTagName(wide.get());
        std::vector<std::string> texts;
        for (XMLSize_t i = 0; i < nodes->getLength(); ++i)
            texts.push_back(Narrow(nodes->item(i)->getTextContent()));
        return texts;
    }
    // The first match, or an empty string when the tag is absent; callers that pass it to
    // std::stod then throw, so a missing tag stops the test.
    std::string Text(const std::string &tag) const {
        const std::vector<std::string> texts = Texts(tag);
        return texts.empty() ? "" : texts.front();
    }
    // strtod yields 0 for text it cannot parse, without reporting an error.
    std::vector<double> Numbers(const std::string &tag) const {
        std::vector<double> numbers;
        for (const std::string &text : Texts(tag))
            numbers.push_back(std::strtod(text.c_str(), nullptr));
        return numbers;
    }

  private:
    // Up before the parser is made, down after it is gone.
    struct Platform {
        Platform() { xercesc::XMLPlatformUtils::Initialize(); }
        ~Platform() { xercesc::XMLPlatformUtils::Terminate(); }
    } platform;
    xercesc::HandlerBase throwOnFatalError;
    // mutable lets the const lookup methods reach the parsed document. Declared after platform, so
    // it is built after Initialize and destroyed before Terminate.
    mutable xercesc::XercesDOMParser parser;
};

// Whitespace-separated doubles; reading stops at the first token that is not a number.
std::vector<double> SpacedNumbers(const std::string &text) {
    std::istringstream in(text);
    return {std::istream_iterator<double>(in), std::istream_iterator<double>()};
}

// Only type and polarizations are set; every other field keeps the ProductOptions default.
ProductOptions Options(const std::string &type,
                       std::vector<std::string> polarizations = {"HH"}) {
    ProductOptions options;
    options.productType = type;
    options.polarizations = std::move(polarizations);
    return options;
}

// The 16-bit words of line y of an image as the truth functions give them.
std::vector<uint16_t> TruthLine(const ProductOptions &options, int image,
                                int y) {
    std::vector<uint16_t> words;
    for (int x = 0; x < options.width; ++x) {
        if (options.productType != "SLC") {
            words.push_back(rs2gen::DetectedSample(options, image, x, y));
            continue;
        }
        const auto [i, q] = rs2gen::ComplexSample(options, image, x, y);
        words.push_back(uint16_t(i));
        words.push_back(uint16_t(q));
    }
    return words;
}

TEST(ProductGenerator, images_hold_the_truth_function_samples) {
    struct Case {
        const char *type;
        std::vector<std::string> polarizations;
        bool packBits;
    };
    // One detected single-polarization case, one compressed dual case and one complex case, so
    // both sample formats and both compressions are read back.
    const Case cases[] = {{"SGF", {"HH"}, false},
                          {"SCW", {"VV", "VH"}, true},
                          {"SLC", {"HH", "HV"}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        rs2test::TempDir folder;
        ProductOptions options = Options(c.type, c.polarizations);
        options.width = 37; // odd sizes catch row-length mistakes
        options.height = 29;
        options.packBits = c.packBits;
        const bool complex = options.productType == "SLC";
        // The image index p passed to TruthLine is the polarization's position, so each image must
        // hold its own polarization's samples, not a copy of the first.
        const auto product = GenerateProduct(folder.Path(), options);
        ASSERT_EQ(product.imageFiles.size(), c.polarizations.size());
        for (size_t p = 0; p < product.imageFiles.size(); ++p) {
            const TiffReader tiff(product.imageFiles[p]);
            ASSERT_TRUE(tiff.IsOpen()) << product.imageFiles[p];
            EXPECT_EQ(tiff.Field<uint32_t>(TIFFTAG_IMAGEWIDTH), 37u);
            EXPECT_EQ(tiff.Field<uint32_t>(TIFFTAG_IMAGELENGTH), 29u);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_BITSPERSAMPLE), 16);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_SAMPLESPERPIXEL),
                      complex ? 2 : 1);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_SAMPLEFORMAT),
                      complex ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_COMPRESSION),
                      c.packBits ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
            // Each unequal line adds 1 through the bool conversion, so a broken image yields one
            // failure with a count instead of one per line.
            int mismatchedLines = 0;
            for (int y = 0; y < options.height; ++y)
                mismatchedLines +=
                    tiff.Line(y) != TruthLine(options, int(p), y);
            EXPECT_EQ(mismatchedLines, 0);
        }
    }
}

// Two runs with seed 7 must match byte for byte across every file; seed 8 must change the imagery,
// and the two polarizations of one run must differ from each other.
TEST(ProductGenerator, same_seed_repeats_every_byte_and_another_seed_does_not) {
    rs2test::TempDir first, second, third;
    ProductOptions options = Options("SLC", {"HH", "VV"});
    options.seed = 7;
    options.sideFile = true;
    GenerateProduct(first.Path(), options);
    GenerateProduct(second.Path(), options);
    options.seed = 8;
    GenerateProduct(third.Path(), options);
    int compared = 0;
    // Compares every file of the first run with the same name in the second; the count then pins
    // how many files the first run wrote.
    for (const auto &entry : fs::directory_iterator(first.Path())) {
        const fs::path name = entry.path().filename();
        EXPECT_EQ(FileText(entry.path().string()),
                  FileText(second.File(name.string())))
            << name;
        ++compared;
    }
    EXPECT_EQ(compared, 7); // product.xml, 3 tables, 2 images, side file
    EXPECT_NE(FileText(first.File("imagery_HH.tif")),
              FileText(third.File("imagery_HH.tif")));
    EXPECT_NE(FileText(first.File("imagery_VV.tif")),
              FileText(first.File("imagery_HH.tif")));
}

TEST(ProductGenerator, options_leave_out_exactly_their_parts) {
    struct Case {
        const char *name;
        void (*change)(ProductOptions &);
        bool luts, images, grid, imageTiePoints, rpc, sideFile;
    };
    // clang-format off
    const Case cases[] = {
        {"defaults", [](ProductOptions &) {}, true, true, true, true, true, false},
        {"no tables", [](ProductOptions &o) { o.lookupTables = false; }, false, true, true, true, true, false},
        {"no images", [](ProductOptions &o) { o.images = false; }, true, false, true, false, true, false},
        {"no rpc", [](ProductOptions &o) { o.rationalFunctions = false; }, true, true, true, true, false, false},
        {"no tie points", [](ProductOptions &o) { o.tiePoints = false; }, true, true, false, false, true, false},
        {"image tie points only", [](ProductOptions &o) { o.geolocationGrid = false; }, true, true, false, true, true, false},
        {"side file", [](ProductOptions &o) { o.sideFile = true; }, true, true, true, true, true, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rs2test::TempDir folder;
        ProductOptions options = Options("SGF");
        c.change(options);
        const auto product = GenerateProduct(folder.Path(), options);
        // lutSigma.xml stands for the three tables and imagery_HH.tif for the images.
        EXPECT_EQ(fs::exists(folder.File("lutSigma.xml")), c.luts);
        EXPECT_EQ(fs::exists(folder.File("imagery_HH.tif")), c.images);
        EXPECT_EQ(fs::exists(folder.File("ProductDescription.self")),
                  c.sideFile);
        const XmlDocument xml(product.productXml);
        // The document names its tables and images whether written or not.
        EXPECT_EQ(xml.Texts("lookupTable"),
                  (std::vector<std::string>{"lutBeta.xml", "lutSigma.xml",
                                            "lutGamma.xml"}));
        EXPECT_EQ(xml.Texts("fullResolutionImageData").size(), 1u);
        // The grid counts as present when product.xml holds any imageTiePoint element.
        EXPECT_EQ(xml.Texts("imageTiePoint").empty(), !c.grid);
        EXPECT_EQ(xml.Texts("rationalFunctions").empty(), !c.rpc);
        if (c.images) {
            const TiffReader tiff(product.imageFiles[0]);
            // Array returns empty when the tag is absent and copes with either count width the tag
            // may be read with, so emptiness tracks whether tie points were written.
            EXPECT_EQ(tiff.Array<double>(modelTiepointTag).empty(),
                      !c.imageTiePoints);
        }
    }
}

// With decreasing line times the side file's startTime must equal the document's last-line time
// and its endTime the first-line time.
TEST(ProductGenerator, side_file_gives_the_acquisition_times_in_time_order) {
    rs2test::TempDir folder;
    ProductOptions options = Options("SCN", {"HH", "HV"});
    options.sideFile = true;
    options.lineTimeDecreasing = true;
    const XmlDocument xml(GenerateProduct(folder.Path(), options).productXml);
    const std::string side = FileText(folder.File("ProductDescription.self"));
    // Line 0 is the latest line of a product with decreasing line times.
    for (const auto &[key, tag] :
         {std::pair{"startTime", "zeroDopplerTimeLastLine"},
          std::pair{"endTime", "zeroDopplerTimeFirstLine"}})
        EXPECT_TRUE(std::regex_search(side, std::regex(std::string("\\b") +
                                                       key + " *= *" +
                                                       xml.Text(tag) + " *;")))
            << key;
}

TEST(ProductGenerator,
     lookup_tables_parse_back_to_gains_of_the_incidence_angles) {
    struct Case {
        const char *type;
        bool farRangeFirst;
        float offset;
    };
    // Covers detected and complex types, near and far range first, and a nonzero offset, which
    // both the table text and LookupTableOffset must report.
    for (const Case &c : {Case{"SGF", false, 0.0f}, Case{"SCW", true, 2.5f},
                          Case{"SLC", false, 0.0f}, Case{"SLC", true, 0.0f}}) {
        SCOPED_TRACE(std::string(c.type) + (c.farRangeFirst ? " far" : ""));
        rs2test::TempDir folder;
        ProductOptions options = Options(c.type);
        options.pixelTimeDecreasing = c.farRangeFirst;
        options.lutOffset = c.offset;
        const auto product = GenerateProduct(folder.Path(), options);
        std::vector<std::vector<float>> gains; // beta, sigma, gamma
        for (const auto &[kind, file] :
             {std::pair{"Beta Nought", "lutBeta.xml"},
              std::pair{"Sigma Nought", "lutSigma.xml"},
              std::pair{"Gamma", "lutGamma.xml"}}) {
            const XmlDocument lut(folder.File(file));
            std::istringstream in(lut.Text("gains"));
            gains.emplace_back(std::istream_iterator<float>(in),
                               std::istream_iterator<float>());
            // The gains must parse back exactly equal to the truth function's floats, not just
            // close.
            EXPECT_EQ(gains.back(), rs2gen::LookupTableGains(options, kind));
            EXPECT_EQ(std::strtof(lut.Text("offset").c_str(), nullptr),
                      c.offset);
            EXPECT_EQ(rs2gen::LookupTableOffset(options, kind), c.offset);
        }
        ASSERT_EQ(gains[0].size(), size_t(options.width));
        // Detected gains divide power, SLC gains amplitude.
        const double power = std::string(c.type) == "SLC" ? 2.0 : 1.0;
        for (int column = 0; column < options.width; ++column) {
            const double theta =
                rs2gen::IncidenceAngleDegrees(options, column) /
                degreesPerRadian;
            const double sigmaOverBeta = gains[1][column] / gains[0][column];
            EXPECT_NEAR(std::asin(std::pow(sigmaOverBeta, -power)), theta,
                        1e-5);
            EXPECT_NEAR(std::pow(gains[2][column] / gains[1][column], power),
                        std::cos(theta), 1e-5);
        }
        const XmlDocument xml(product.productXml);
        // With far range first, the near-range column is the last one, and far range is column 0.
        const int near = c.farRangeFirst ? options.width - 1 : 0;
        EXPECT_NEAR(std::stod(xml.Text("incidenceAngleNearRange")),
                    rs2gen::IncidenceAngleDegrees(options, near), 1e-6);
        EXPECT_NEAR(
            std::stod(xml.Text("incidenceAngleFarRange")),
            rs2gen::IncidenceAngleDegrees(options, options.width - 1 - near),
            1e-6);
    }
}

// One geolocation grid entry: image position and its ground point.
struct GridPoint {
    double pixel, line, latitude, longitude, height;
};

// Pairs the i-th pixel, line, latitude, longitude and height texts of the whole document, so these
// tags must appear in the same order for every grid point; the count follows the pixel tags and
// at() throws if another list is shorter.
std::vector<GridPoint> GridOf(const XmlDocument &xml) {
    const auto pixels = xml.Numbers("pixel"), lines = xml.Numbers("line");
    const auto latitudes = xml.Numbers("latitude");
    const auto longitudes = xml.Numbers("longitude");
    const auto heights = xml.Numbers("height");
    std::vector<GridPoint> grid;
    for (size_t i = 0; i < pixels.size(); ++i)
        grid.push_back({pixels[i], lines.at(i), latitudes.at(i),
                        longitudes.at(i), heights.at(i)});
    return grid;
}

// That the GeoTIFF's tie points mark the ground of the grid in product.xml
// is checked through the host in GeoreferencingTest.

// One image axis ("pixel" or "line") of the rational functions of a
// product.xml, evaluated at ground points.
class RationalFunctionAxis {
  public:
    // Reads the axis' coefficient lists, offset and scale (as "pixelOffset") and the ground
    // offsets and scales, which both axes share.
    RationalFunctionAxis(const XmlDocument &xml, const std::string &axis)
        : numerator(SpacedNumbers(xml.Text(axis + "NumeratorCoefficients"))),
          denominator(
              SpacedNumbers(xml.Text(axis + "DenominatorCoefficients"))) {
        auto number = [&](const std::string &tag) {
            return std::stod(xml.Text(tag));
        };
        offset = number(axis + "Offset");
        scale = number(axis + "Scale");
        int i = 0;
        // Ground index 0 is longitude, 1 latitude, 2 height, the order Normalised is called with
        // in At.
        for (const std::string ground : {"longitude", "latitude", "height"}) {
            groundOffset[i] = number(ground + "Offset");
            groundScale[i++] = number(ground + "Scale");
        }
    }
    // Normalises each ground coordinate, evaluates numerator and denominator as 20-term cubics in
    // this fixed term order, which must match the order of the written coefficients, and maps the
    // ratio back to image units with scale and offset. at() throws if a list holds fewer than 20
    // coefficients.
    double At(const GridPoint &point) const {
        const double l = Normalised(point.longitude, 0);
        const double p = Normalised(point.latitude, 1);
        const double h = Normalised(point.height, 2);
        const double terms[20] = {1,         l,         p,         h,
                                  l * p,     l * h,     p * h,     l * l,
                                  p * p,     h * h,     p * l * h, l * l * l,
                                  l * p * p, l * h * h, l * l * p, p * p * p,
                                  p * h * h, l * l * h, p * p * h, h * h * h};
        double top = 0, bottom = 0;
        for (size_t i = 0; i < 20; ++i) {
            top += numerator.at(i) * terms[i];
            bottom += denominator.at(i) * terms[i];
        }
        return top / bottom * scale + offset;
    }
    // Term 3 is h alone, the linear height coefficient of the numerator.
    double HeightCoefficient() const { return numerator.at(3); }

  private:
    double Normalised(double value, int i) const {
        return (value - groundOffset[i]) / groundScale[i];
    }

    std::vector<double> numerator, denominator;
    double offset = 0, scale = 0;
    double groundOffset[3] = {}, groundScale[3] = {};
};

// Each of the four line and pixel orderings must show in the ordering texts, the first and last
// line times, the grid's ground layout and the rational functions.
TEST(ProductGenerator, grid_and_rational_functions_follow_the_time_orderings) {
    struct Case {
        const char *type;
        bool linesDecreasing, pixelsDecreasing;
    };
    for (const Case &c : {Case{"SLC", false, false}, Case{"SCW", true, false},
                          Case{"SLC", false, true}, Case{"SCW", true, true}}) {
        SCOPED_TRACE(std::string(c.type) + std::to_string(c.linesDecreasing) +
                     std::to_string(c.pixelsDecreasing));
        rs2test::TempDir folder;
        ProductOptions options = Options(c.type);
        options.lineTimeDecreasing = c.linesDecreasing;
        options.pixelTimeDecreasing = c.pixelsDecreasing;
        const XmlDocument xml(
            GenerateProduct(folder.Path(), options).productXml);
        auto ordering = [](bool decreasing) {
            return decreasing ? "Decreasing" : "Increasing";
        };
        EXPECT_EQ(xml.Text("lineTimeOrdering"), ordering(c.linesDecreasing));
        EXPECT_EQ(xml.Text("pixelTimeOrdering"), ordering(c.pixelsDecreasing));
        // Fixed-width time texts compare like the times they denote.
        EXPECT_EQ(xml.Text("zeroDopplerTimeFirstLine") >
                      xml.Text("zeroDopplerTimeLastLine"),
                  c.linesDecreasing);
        // Read as 11 rows of 11 points, point 110 starts the last row and point 10 ends the first,
        // which is what the latitude and longitude comparisons below use.
        const std::vector<GridPoint> grid = GridOf(xml);
        ASSERT_EQ(grid.size(), 121u);
        // Northward flight: later lines lie north; the radar looks right, so
        // far range lies east.
        EXPECT_EQ(grid[110].latitude > grid[0].latitude, !c.linesDecreasing);
        EXPECT_EQ(grid[10].longitude > grid[0].longitude, !c.pixelsDecreasing);
        const RationalFunctionAxis pixel(xml, "pixel"), line(xml, "line");
        for (const GridPoint &point : grid) {
            // The rational functions must reproduce every grid point to within a thousandth of a
            // pixel or line.
            EXPECT_NEAR(pixel.At(point), point.pixel, 1e-3);
            EXPECT_NEAR(line.At(point), point.line, 1e-3);
        }
        // The grid lies at one height, so only the sign of the height term
        // shows that raised terrain moves toward near range.
        EXPECT_EQ(pixel.HeightCoefficient() > 0, c.pixelsDecreasing);
        // Height must not move lines at all, so the coefficient is exactly zero.
        EXPECT_EQ(line.HeightCoefficient(), 0.0);
    }
}

// Each case starts from default options and breaks one field. The output is a subfolder that does
// not yet exist, so its absence afterwards shows the refusal came before any writing; an empty
// output path must also be refused.
TEST(ProductGenerator, invalid_options_are_refused_before_writing) {
    struct Case {
        const char *name;
        void (*change)(ProductOptions &);
    };
    // clang-format off
    const Case cases[] = {
        {"zero width", [](ProductOptions &o) { o.width = 0; }},
        {"negative height", [](ProductOptions &o) { o.height = -1; }},
        {"slash in polarization", [](ProductOptions &o) { o.polarizations = {"H/H"}; }},
        {"empty tie grid", [](ProductOptions &o) { o.tieGridColumns = 0; }},
        {"huge tie grid", [](ProductOptions &o) { o.tieGridRows = 101; }},
        {"polar scene", [](ProductOptions &o) { o.centerLatitude = 89.0; }},
        {"longitude", [](ProductOptions &o) { o.centerLongitude = 200.0; }},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rs2test::TempDir folder;
        ProductOptions options;
        c.change(options);
        EXPECT_THROW(GenerateProduct(folder.File("product"), options),
                     std::runtime_error);
        EXPECT_FALSE(fs::exists(folder.File("product")));
    }
    EXPECT_THROW(GenerateProduct("", ProductOptions()), std::runtime_error);
}

TEST(ProductGenerator, unwritable_folder_is_reported_with_its_name) {
    rs2test::TempDir folder;
    // A regular file where the product folder should go, so creating the folder must fail.
    std::ofstream(folder.File("occupied")) << "a file, not a folder";
    try {
        GenerateProduct(folder.File("occupied"), ProductOptions());
        FAIL() << "no exception";
    } catch (const std::runtime_error &error) {
        // The message must contain the full path of the folder that could not be made.
        EXPECT_NE(std::string(error.what()).find(folder.File("occupied")),
                  std::string::npos)
            << error.what();
    }
}

} // namespace

// A slant-range SLC spaces its columns evenly in slant range: over the flat
// scene a column step at slant range r covers its spacing times
// r / sqrt(r^2 - H^2) of ground, more at near range than at far. Without
// the option every step covers the same ground.
TEST(ProductGenerator, slant_range_columns_stretch_by_range_over_ground_range) {
    ProductOptions options;
    options.productType = "SLC";
    options.width = 2000;
    options.height = 10;
    const double h = rs2gen::SceneGeometry::satelliteHeight;
    // A spherical approximation of the length of one degree; east-west distances are shortened by
    // the cosine of the latitude.
    const double metresPerDegree = 111320.0;
    const auto groundStep = [&](const rs2gen::SceneGeometry &geometry,
                                int column) {
        const rs2gen::GroundPoint a = geometry.Ground(column, 5);
        const rs2gen::GroundPoint b = geometry.Ground(column + 1, 5);
        const double north = (b.latitude - a.latitude) * metresPerDegree;
        const double east = (b.longitude - a.longitude) * metresPerDegree *
                            std::cos(options.centerLatitude * M_PI / 180.0);
        return std::hypot(north, east);
    };
    for (const bool slantRange : {true, false}) {
        options.slantRangeGeometry = slantRange;
        const rs2gen::SceneGeometry geometry(options);
        const double spacing = geometry.Layout().pixelSpacing;
        // Column 1998 keeps column + 1 inside the 2000 columns; the three columns span near,
        // middle and far range.
        for (const int column : {0, 999, 1998}) {
            SCOPED_TRACE(column);
            // The slant range halfway through the step, since the step runs from column to column
            // + 1. At r = 2H the factor r / sqrt(r^2 - H^2) is 2/√3, about 1.155.
            const double r =
                geometry.SlantRangeNearEdge() + (column + 0.5) * spacing;
            const double expected = slantRange
                                        ? spacing * r / std::sqrt(r * r - h * h)
                                        : geometry.GroundPixelSpacing();
            // A relative tolerance of 0.1% absorbs the spherical metres-per-degree approximation.
            EXPECT_NEAR(groundStep(geometry, column), expected,
                        1e-3 * expected);
        }
    }
}
