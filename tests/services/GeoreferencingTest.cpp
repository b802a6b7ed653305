// How a model places its image on the map, from the tie points of its
// description. Placing a whole generated product is checked end to end in
// ExportCommandTest, the polynomial fit itself in ProjectionServicesTest.

#include "host/core/HostMemory.hpp"
#include "host/geo/ProjectionServices.hpp"
#include "host/raster/RasterServices.hpp"
#include "model/ProductVariants.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tie points as the metadata reader hands them to the model.
struct TieGrid {
    std::vector<double> pixels, lines, latitudes, longitudes, heights;

    void Add(double pixel, double line, double longitude, double latitude,
             double height) {
        pixels.push_back(pixel);
        lines.push_back(line);
        longitudes.push_back(longitude);
        latitudes.push_back(latitude);
        heights.push_back(height);
    }
    void StoreIn(ZirOdi2CalibImage &model) const {
        model.SetTiePointCount(static_cast<int32_t>(pixels.size()));
        model.SetTiePixels(pixels.data());
        model.SetTieLines(lines.data());
        model.SetTieLatitudes(latitudes.data());
        model.SetTieLongitudes(longitudes.data());
        model.SetTieHeights(heights.data());
    }
};

// A grid of columns x rows points, 1000 pixels wide and height lines high,
// that is exactly affine in UTM zone 10: easting = east0 + eastStep * pixel,
// northing = north0 - northStep * line.
struct GridShape {
    double east0, eastStep, north0, northStep;
    int columns, rows;
    double height;
};

TieGrid UtmGrid(const GridShape &shape) {
    TieGrid grid;
    for (int r = 0; r < shape.rows; ++r)
        for (int c = 0; c < shape.columns; ++c) {
            const double pixel = c * 1000.0 / (shape.columns - 1);
            const double line = r * shape.height / (shape.rows - 1);
            double longitude = 0.0, latitude = 0.0;
            EXPECT_EQ(GCTPSimpleTransform("UTM 10 U D000",
                                          shape.east0 + shape.eastStep * pixel,
                                          shape.north0 - shape.northStep * line,
                                          "LONG D000", &longitude, &latitude),
                      0);
            grid.Add(pixel, line, longitude, latitude, 10.0 * r + c);
        }
    return grid;
}

void SetImageSize(ZirOdi2CalibImage &model, const char *columns,
                  const char *rows) {
    host::HostList list;
    if (columns)
        list.reset(SetAuxEntry(list.release(), "ColumnCount", columns));
    if (rows)
        list.reset(SetAuxEntry(list.release(), "RowCount", rows));
    model.SetMetadata(list.get());
}

} // namespace

TEST(GeoReference, fits_a_grid_in_the_zone_of_its_first_point_or_leaves_all) {
    enum class Ties { Grid, None, LastOffTheGlobe };
    const GridShape northUp{480000, 10, 5450000, 12, 5, 5, 800};
    // 300 km wide: from 123.5 W in zone 10 far into zone 11.
    const GridShape acrossZones{463500, 300, 5450000, 10, 6, 3, 100};
    struct Case {
        const char *what;
        const char *columns, *rows; // the image size the metadata gives
        Ties ties;
        GridShape grid;
        bool fitted; // else the record stays as initialised
    } cases[] = {
        {"north up", "1000", "800", Ties::Grid, northUp, true},
        {"across a zone boundary", "1000", "100", Ties::Grid, acrossZones,
         true},
        {"no ColumnCount", nullptr, "800", Ties::Grid, northUp, false},
        {"no RowCount", "1000", nullptr, Ties::Grid, northUp, false},
        {"zero ColumnCount", "0", "800", Ties::Grid, northUp, false},
        {"negative RowCount", "1000", "-3", Ties::Grid, northUp, false},
        {"no tie points", "1000", "800", Ties::None, northUp, false},
        {"a tie point UTM cannot carry", "1000", "800", Ties::LastOffTheGlobe,
         northUp, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RUZ2GrpcCR model;
        SetImageSize(model, c.columns, c.rows);
        if (c.ties != Ties::None) {
            TieGrid grid = UtmGrid(c.grid);
            if (c.ties == Ties::LastOffTheGlobe)
                grid.latitudes.back() = 95.0;
            grid.StoreIn(model);
        }
        ProjInfo_t initial;
        std::memset(&initial, 0x5A, sizeof initial);
        InitProjInfo(&initial, 0);
        ProjInfo_t record = initial;
        const int32_t system = model.GeoReference(&record);
        if (!c.fitted) {
            EXPECT_EQ(system, kGeosysPixel);
            EXPECT_EQ(std::memcmp(&record, &initial, sizeof record), 0);
            continue;
        }
        EXPECT_EQ(system, kGeosysUTM);
        EXPECT_STREQ(record.geosys, "UTM 10 U D000");
        // The upper-left corner lies half a pixel before the centre of
        // pixel 0, which the grid puts at (east0, north0).
        const GridShape &g = c.grid;
        const double expected[6] = {
            g.east0 - g.eastStep / 2,   g.eastStep, 0.0,
            g.north0 + g.northStep / 2, 0.0,        -g.northStep};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(record.transform[i], expected[i], i % 3 ? 1e-6 : 1e-3)
                << i;
        EXPECT_EQ(record.parms[0], 10.0);
    }
}

// The caller has room for 256 points, and each array gets one guard entry
// beyond that which must never be written.
TEST(GcpSegment, thins_the_tie_points_to_at_most_256_by_an_even_stride) {
    constexpr size_t kRoom = kMaxGcpSegmentPoints + 1;
    constexpr double kUntouched = -999.0;
    constexpr int32_t kUntouchedId = -7;
    struct Case {
        int32_t tiePoints, count, step;
    } cases[] = {{0, 0, 1},     {1, 1, 1},     {255, 255, 1}, {256, 256, 1},
                 {257, 129, 2}, {512, 256, 2}, {513, 171, 3}, {1000, 250, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tiePoints);
        RUZ2GrpcCR model;
        TieGrid grid;
        for (int32_t i = 0; i < c.tiePoints; ++i)
            grid.Add(i, 2.0 * i, -123.0 + 1e-3 * i, 49.0 - 1e-3 * i, 5.0 * i);
        grid.StoreIn(model);

        int32_t count = -1;
        char pixelUnits[8] = "?", groundUnits[8] = "?", heightUnits[8] = "?";
        char geosys[kGeosysTextSize] = "?";
        std::vector<int32_t> ids(kRoom, kUntouchedId);
        std::vector<std::vector<double>> v(
            6, std::vector<double>(kRoom, kUntouched));
        model.GcpSegment(&count, pixelUnits, geosys, heightUnits, groundUnits,
                         ids.data(), v[0].data(), v[1].data(), v[2].data(),
                         v[3].data(), v[4].data(), v[5].data());
        EXPECT_STREQ(pixelUnits, "PIXEL");
        EXPECT_STREQ(geosys, "LONG      WGS84");
        EXPECT_STREQ(heightUnits, "METER");
        EXPECT_STREQ(groundUnits, "METER");
        ASSERT_EQ(count, c.count);
        for (int32_t k = 0; k < count; ++k) {
            const size_t i = size_t(k * c.step);
            EXPECT_EQ(ids[k], k + 1);
            // Raster positions: the pixel centre at + 0.5.
            EXPECT_EQ(v[0][k], grid.pixels[i] + 0.5);
            EXPECT_EQ(v[1][k], grid.lines[i] + 0.5);
            EXPECT_EQ(v[2][k], 0.0);
            EXPECT_EQ(v[3][k], grid.longitudes[i]);
            EXPECT_EQ(v[4][k], grid.latitudes[i]);
            EXPECT_EQ(v[5][k], grid.heights[i]);
        }
        EXPECT_EQ(ids[size_t(count)], kUntouchedId);
        for (const std::vector<double> &values : v)
            EXPECT_EQ(values[size_t(count)], kUntouched);
    }
}
