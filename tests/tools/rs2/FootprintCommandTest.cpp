// rs2 footprint end to end: the outline against the tie points of
// product.xml, read here on their own, and the KML against the GeoJSON.

#include "tests/support/CommandRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using rs2test::CommandResult;
using rs2test::Quoted;

// The arguments are appended as given, so callers wrap paths in Quoted themselves.
CommandResult Footprint(const std::string &arguments) {
    return rs2test::Rs2("footprint " + arguments);
}

// The texts of the elements named tag, in document order; enough for the
// plain elements of product.xml and of the KML.
std::vector<std::string> Texts(const std::string &xml, const std::string &tag) {
    // The tag must be followed by a space or '>', so "<line>" does not also match "<lineTime>";
    // the text may hold no '<', so an element with children is skipped. For example,
    // "<pixel>12</pixel>" yields "12".
    const std::regex element("<" + tag + "(?: [^>]*)?>([^<]*)</" + tag + ">");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(xml.begin(), xml.end(), element), end;
         it != end; ++it)
        texts.push_back((*it)[1]);
    return texts;
}

struct Point {
    double longitude, latitude;
};

// The corner tie points of the grid of product.xml and its size in tie
// points. Only tie points hold line, pixel, latitude and longitude
// elements.
struct Grid {
    std::vector<Point> corners;
    size_t columns = 0, rows = 0;
};

// The four number lists are matched index by index. They line up only while every tie point holds
// one of each element and no other element in the document uses these names.
Grid GridOf(const std::string &productXml) {
    const std::string document = rs2test::FileText(productXml);
    const auto numbers = [&](const char *tag) {
        std::vector<double> values;
        for (const std::string &text : Texts(document, tag))
            values.push_back(std::stod(text));
        return values;
    };
    const std::vector<double> lines = numbers("line"),
                              pixels = numbers("pixel"),
                              lats = numbers("latitude"),
                              lons = numbers("longitude");
    // The smallest and largest line numbers are the grid's top and bottom rows; the smallest and
    // largest pixel numbers are its left and right columns.
    const auto [top, bottom] = std::minmax_element(lines.begin(), lines.end());
    const auto [left, right] =
        std::minmax_element(pixels.begin(), pixels.end());
    Grid grid;
    // The columns are the tie points on the top line, and the rows are the total divided by that.
    // A 5 by 4 grid gives 20 line values, 5 of them on the top line, so 5 columns and 4 rows.
    grid.columns = size_t(std::count(lines.begin(), lines.end(), *top));
    grid.rows = lines.size() / grid.columns;
    // The corners are gathered clockwise on the image: top left, top right, bottom right, bottom
    // left. A tie point stated twice would add a fifth corner, which the size check in
    // ExpectCorners rejects.
    for (const auto &[line, pixel] : {std::pair(*top, *left),
                                      {*top, *right},
                                      {*bottom, *right},
                                      {*bottom, *left}})
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line && pixels[i] == pixel)
                grid.corners.push_back({lons[i], lats[i]});
    return grid;
}

// Twice the enclosed area, positive for a counter-clockwise ring.
double SignedDoubleArea(const std::vector<Point> &ring) {
    // No closing term is needed because the ring repeats its first point. For the unit square
    // (0,0) (1,0) (1,1) (0,1) (0,0), only the third pair adds (1-0)*(1+1) = 2, twice its area.
    double area = 0.0;
    for (size_t i = 1; i < ring.size(); ++i)
        area += (ring[i - 1].longitude - ring[i].longitude) *
                (ring[i - 1].latitude + ring[i].latitude);
    return area;
}

// The parts of a GeoJSON Polygon or MultiPolygon, checked to be closed,
// counter-clockwise rings of longitudes within [-180, 180].
std::vector<std::vector<Point>> CheckedParts(const nlohmann::json &geometry) {
    // A Polygon is wrapped in a one-element array so that both geometry types are walked as a list
    // of polygons. Only each polygon's outer ring, index 0, is checked.
    const nlohmann::json polygons =
        geometry["type"] == "Polygon"
            ? nlohmann::json::array({geometry["coordinates"]})
            : geometry["coordinates"];
    std::vector<std::vector<Point>> parts;
    for (const nlohmann::json &polygon : polygons) {
        std::vector<Point> ring;
        for (const nlohmann::json &pair : polygon[0]) {
            ring.push_back({pair[0].get<double>(), pair[1].get<double>()});
            EXPECT_LE(std::abs(ring.back().longitude), 180.0);
        }
        EXPECT_EQ(ring.front().longitude, ring.back().longitude);
        EXPECT_EQ(ring.front().latitude, ring.back().latitude);
        EXPECT_GT(SignedDoubleArea(ring), 0.0);
        parts.push_back(ring);
    }
    return parts;
}

// Expects the grid's corners among the points, east of the antimeridian
// counted from -180, to the six decimals of the driver's grid.
void ExpectCorners(const std::vector<Point> &points, const Grid &grid) {
    ASSERT_EQ(grid.corners.size(), 4u);
    for (Point corner : grid.corners) {
        // Longitudes above 180 are shifted into the GeoJSON range, so a grid corner at 181 is
        // sought as -179.
        corner.longitude -= corner.longitude > 180.0 ? 360.0 : 0.0;
        EXPECT_TRUE(std::any_of(
            points.begin(), points.end(),
            [&](auto &p) {
                return std::abs(p.longitude - corner.longitude) < 1e-6 &&
                       std::abs(p.latitude - corner.latitude) < 1e-6;
            }))
            << corner.longitude << " " << corner.latitude;
    }
}

} // namespace

TEST(FootprintCommand, outlines_the_grid_border_in_geojson_and_kml) {
    const struct {
        const char *what;
        bool pixelTimeDecreasing; // mirrors the scene: the other winding
        double centerLongitude;
        size_t parts;
    } cases[] = {{"near range first", false, -123.5, 1},
                 {"far range first", true, -123.5, 1},
                 {"across the antimeridian", false, 180.0, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rs2test::TempDir folder;
        rs2gen::ProductOptions options;
        options.tieGridColumns = 5;
        options.tieGridRows = 4;
        options.pixelTimeDecreasing = c.pixelTimeDecreasing;
        options.centerLongitude = c.centerLongitude;
        const std::string xml =
            rs2gen::GenerateProduct(folder.Path(), options).productXml;
        const Grid grid = GridOf(xml);

        const CommandResult json = Footprint(Quoted(folder.Path()));
        ASSERT_EQ(json.exitCode, 0) << json.errors;
        const nlohmann::json feature = nlohmann::json::parse(json.output);
        const std::string firstLine =
            Texts(rs2test::FileText(xml), "zeroDopplerTimeFirstLine").at(0);
        // The first-line time must equal the text of zeroDopplerTimeFirstLine exactly, with no
        // reformatting.
        EXPECT_EQ(feature["properties"]["product_id"], "PDS_00000001");
        EXPECT_EQ(feature["properties"]["product_type"], "SGF");
        EXPECT_EQ(feature["properties"]["first_line_time"], firstLine);
        const auto parts = CheckedParts(feature["geometry"]);
        ASSERT_EQ(parts.size(), c.parts);
        std::vector<Point> points;
        for (const std::vector<Point> &part : parts)
            points.insert(points.end(), part.begin(), part.end());
        ExpectCorners(points, grid);
        // A grid of c columns and r rows has 2(c+r)-4 border points, plus the closing repeat. For
        // 5 by 4 that gives 15. Split rings gain crossing points, so the count is checked only for
        // one part.
        if (c.parts == 1) { // the border's tie points, the first one twice
            EXPECT_EQ(points.size(), 2 * (grid.columns + grid.rows) - 3);
        }

        const CommandResult kml = Footprint(Quoted(xml) + " --format KML");
        ASSERT_EQ(kml.exitCode, 0) << kml.errors;
        EXPECT_EQ(Texts(kml.output, "name").at(0), "PDS_00000001");
        EXPECT_EQ(Texts(kml.output, "when").at(0), firstLine);
        // All coordinates elements are read in document order, and their commas are turned into
        // spaces. Each lon,lat,height tuple is then read as three numbers and must match the
        // GeoJSON points in the same order, digit for digit.
        std::string tuples;
        for (const std::string &text : Texts(kml.output, "coordinates"))
            tuples += text + " ";
        std::replace(tuples.begin(), tuples.end(), ',', ' ');
        std::istringstream in(tuples);
        for (const Point &point : points) {
            double longitude = NAN, latitude = NAN, height = NAN;
            in >> longitude >> latitude >> height;
            EXPECT_EQ(longitude, point.longitude);
            EXPECT_EQ(latitude, point.latitude);
            EXPECT_EQ(height, 0.0);
        }
        // Any token left after the GeoJSON points are used up means the KML holds extra points.
        EXPECT_FALSE(in >> tuples) << "more KML points than GeoJSON ones";
    }
}

TEST(FootprintCommand, refuses_what_it_cannot_outline) {
    const struct {
        bool geolocationGrid;
        int tieGridRows;
        const char *arguments;
        int exitCode;
        const char *message;
    } cases[] = {
        {false, 4, "", 1, "no geolocation grid"},
        {true, 1, "", 1, "at least two lines"},
        {true, 4, "--format gml", 2, "--format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        rs2test::TempDir folder;
        rs2gen::ProductOptions options;
        options.geolocationGrid = c.geolocationGrid;
        options.tieGridRows = c.tieGridRows;
        rs2gen::GenerateProduct(folder.Path(), options);
        const CommandResult result =
            Footprint(Quoted(folder.Path()) + " " + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.output.empty());
        rs2test::ExpectOneLine(result, c.message);
    }
}

TEST(FootprintCommand, keeps_any_product_id_well_formed) {
    rs2test::TempDir folder;
    const std::string xml =
        rs2gen::GenerateProduct(folder.Path(), rs2gen::ProductOptions())
            .productXml;
    // A Latin-1 product description whose id holds a letter beyond ASCII
    // and the characters of markup.
    std::string text = rs2test::FileText(xml);
    // The declaration is relabelled Latin-1, so the byte 0xE9 in the id must be decoded as é. The
    // entities must also be resolved, giving the expected id é<&>".
    text.replace(text.find("UTF-8"), 5, "ISO-8859-1");
    // The replacement starts at the id, whose 12 characters are exactly the length of
    // "PDS_00000001".
    text.replace(text.find("PDS_00000001"), 12, "PDS_\xE9&lt;&amp;&gt;\"");
    std::ofstream(xml, std::ios::binary) << text;

    const CommandResult json = Footprint(Quoted(xml));
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    EXPECT_EQ(nlohmann::json::parse(json.output)["properties"]["product_id"],
              "PDS_\u00E9<&>\"");
    // An XML parser of its own reads the KML's name back.
    const CommandResult name = rs2test::RunShell(
        Quoted(RS2_TOOL) + " footprint " + Quoted(xml) +
        " --format kml | /usr/bin/python3 -c \"import sys, "
        "xml.etree.ElementTree"
        " as E; print(E.parse(sys.stdin).find('.//{*}name').text, end='')\"");
    ASSERT_EQ(name.exitCode, 0) << name.errors;
    EXPECT_EQ(name.output, "PDS_\u00E9<&>\"");
}

TEST(FootprintCommand, outlines_the_real_product_by_its_grid_corners) {
    const std::string xml = RS2_SOURCE_DIR
        "/../shared/realdata/rs2_slc_f0w2_hh_20170430/product.xml";
    struct stat info {};
    // The test is skipped rather than failed when the real product file is absent.
    if (stat(xml.c_str(), &info) != 0)
        GTEST_SKIP() << "the real product is not present";
    const CommandResult json = Footprint(Quoted(xml));
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    const nlohmann::json feature = nlohmann::json::parse(json.output);
    const Grid grid = GridOf(xml);
    // The real product's grid is 44 by 31 tie points, so one ring of 2 * (44 + 31) - 3 = 147
    // points is expected.
    ASSERT_EQ(grid.columns, 44u);
    ASSERT_EQ(grid.rows, 31u);
    const auto parts = CheckedParts(feature["geometry"]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].size(), 2 * (44 + 31) - 3u);
    ExpectCorners(parts[0], grid);
    EXPECT_EQ(feature["properties"]["product_id"], "PDS_08656720");
    EXPECT_EQ(feature["properties"]["first_line_time"],
              "2017-04-30T08:43:16.790276Z");
}
