/*
 * Checks the projection services against values computed independently. UTMZone is tested on zone
 * edges, the antimeridian, the Norway and Svalbard exceptions, the polar bands and a NaN input.
 * GCTPSimpleTransform is checked by placing points on a zone's central meridian, where the easting
 * is the false easting and the northing follows from MeridianArc. GCPRegression2 is given ground
 * points produced by the known Affine and Quadratic maps. The fitted model is then probed with
 * GCPTransform, which must reproduce those maps within the tolerance.
 */
#include "host/geo/ProjectionServices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Length of the WGS84 meridian from the equator to a latitude (series in
// the eccentricity, millimetre accurate): the northing of a point on a
// central meridian is this times the UTM scale 0.9996.
double MeridianArc(double latitudeDegrees) {
    // These are the WGS84 semi-major axis and flattening. e2 = f(2 - f) is the first eccentricity
    // squared, and e4 and e6 are its powers used by the series.
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    const double e2 = f * (2.0 - f);
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    // phi keeps the sign of the latitude, so a southern latitude gives a negative arc.
    const double phi = latitudeDegrees * kPi / 180.0;
    return a *
           ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
            (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
            (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) -
            (35 * e6 / 3072) * std::sin(6 * phi));
}

// A slightly rotated map of about 12.5 units per pixel and line. Its y falls as the line number
// grows.
void Affine(double p, double l, double *x, double *y) {
    *x = 300000.0 + 12.5 * p - 0.3 * l;
    *y = 5400000.0 + 0.2 * p - 12.5 * l;
}

// The p², l² and p·l terms make a first-order fit leave residuals, so the recovered model must be
// of a higher order.
void Quadratic(double p, double l, double *x, double *y) {
    *x = 1000.0 + 2.0 * p + 0.5 * l + 1e-3 * p * p - 2e-3 * p * l;
    *y = -500.0 - 1.5 * l + 3e-4 * l * l + 1e-4 * p * p;
}

} // namespace

TEST(UTMZone,
     gives_standard_zones_bands_and_the_norway_and_svalbard_exceptions) {
    struct Case {
        double longitude, latitude;
        int32_t zone;
        char band;
    } cases[] = {
        {-123.5, 49.2, 10, 'U'}, {-123.0, 49.0, 10, 'U'},
        {0.0, 0.0, 31, 'N'},     {-0.1, -0.1, 30, 'M'},
        {179.9, -79.9, 60, 'C'}, {180.0, 10.0, 1, 'P'},
        {-180.0, 10.0, 1, 'P'},  {186.0, 10.0, 2, 'P'},
        {5.0, 60.0, 32, 'V'},    {3.0, 56.0, 32, 'V'},
        {2.9, 60.0, 31, 'V'},    {5.0, 55.9, 31, 'U'},
        {5.0, 64.1, 31, 'W'},    {11.9, 63.9, 32, 'V'},
        {5.0, 78.0, 31, 'X'},    {8.9, 72.0, 31, 'X'},
        {9.0, 78.0, 33, 'X'},    {20.9, 83.9, 33, 'X'},
        {21.0, 78.0, 35, 'X'},   {33.0, 78.0, 37, 'X'},
        {41.9, 78.0, 37, 'X'},   {42.0, 78.0, 38, 'X'},
        {9.0, 71.9, 32, 'W'},    {18.4, -33.9, 34, 'H'},
        {0.0, -85.0, 31, 'C'},   {0.0, 88.0, 31, 'X'},
    };
    for (const Case &c : cases) {
        int32_t zone = -1;
        char band = '?';
        UTMZone(c.longitude, c.latitude, &zone, &band);
        EXPECT_EQ(zone, c.zone) << c.longitude << ", " << c.latitude;
        EXPECT_EQ(band, c.band) << c.longitude << ", " << c.latitude;
    }
    // No zone for a point that is not finite.
    int32_t zone = -1;
    char band = '?';
    // The NaN longitude must give zone 0 and a null band, rather than leave the outputs untouched.
    UTMZone(std::nan(""), 10.0, &zone, &band);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(band, '\0');
}

TEST(GCTPSimpleTransform, carries_points_on_a_central_meridian_to_its_arc) {
    struct Case {
        const char *source;
        double longitude, latitude;
        const char *utm;
    } cases[] = {{"LONG D000", -123.0, 49.0, "UTM 10 U D000"},
                 {"LON D000", -123.0, 49.0, "UTM 10 D000"},
                 {"LONG D000", -75.0, -1.0, "UTM 18 M D000"},
                 // Bands C to M take the southern false northing.
                 {"LONG D000", 21.0, -30.0, "UTM 34 J D000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.utm);
        double easting = 0.0;
        double northing = 0.0;
        ASSERT_EQ(GCTPSimpleTransform(c.source, c.longitude, c.latitude, c.utm,
                                      &easting, &northing),
                  0);
        // With a negative latitude the arc is negative, so for -30 the northing expected is
        // 10,000,000 minus 0.9996 times the arc length to 30°S.
        const double arc = 0.9996 * MeridianArc(c.latitude);
        // The easting on the central meridian is the false easting, 500000, to within a
        // millimetre.
        EXPECT_NEAR(easting, 500000.0, 1e-3);
        EXPECT_NEAR(northing, c.latitude < 0 ? 10000000.0 + arc : arc, 0.01);
    }
}

TEST(GCPRegression2, recovers_an_affine_or_quadratic_map) {
    struct Case {
        void (*map)(double, double, double *, double *);
        int columns, rows;
        int32_t order;
        double tolerance;
    } cases[] = {{Affine, 5, 4, 1, 1e-6}, {Quadratic, 6, 5, 5, 1e-5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        // A grid over a 2000 x 1500 image, its columns slightly slanted.
        std::vector<double> pixels, lines, xs(c.columns * c.rows),
            ys(xs.size());
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.columns; ++k) {
                pixels.push_back(k * 2000.0 / (c.columns - 1));
                // The line shift of 0.37 per column puts the points off a product grid, so pixel
                // and line are not fitted as separate factors.
                lines.push_back(r * 1500.0 / (c.rows - 1) + 0.37 * k);
                // The outputs are indexed by the points pushed so far, because xs and ys were
                // sized before the loop.
                c.map(pixels.back(), lines.back(), &xs[pixels.size() - 1],
                      &ys[pixels.size() - 1]);
            }
        GEOInfo_t geo{};
        int32_t order = c.order;
        double rmsX = -1.0, rmsY = -1.0;
        // The source geosys is "PIXEL", so the fit maps image positions straight to UTM
        // coordinates.
        ASSERT_EQ(GCPRegression2(&geo, "PIXEL", pixels.data(), lines.data(),
                                 "UTM 10 U D000", xs.data(), ys.data(),
                                 static_cast<int32_t>(xs.size()), &order, 0,
                                 &rmsX, &rmsY),
                  0);
        // `order` is in and out. Getting the requested value back means the regression kept that
        // order.
        EXPECT_EQ(order, c.order);
        EXPECT_NEAR(rmsX, 0.0, c.tolerance);
        EXPECT_NEAR(rmsY, 0.0, c.tolerance);
        const double probes[][2] = {
            {0, 0}, {2000, 0}, {0, 1500}, {123.4, 987.6}, {1999, 1}};
        // The probes include the corners and an off-grid interior point, which checks the fitted
        // model rather than only the grid nodes.
        for (const auto &probe : probes) {
            double x = 0.0, y = 0.0, expectedX = 0.0, expectedY = 0.0;
            GCPTransform(&geo, probe[0], probe[1], &x, &y);
            c.map(probe[0], probe[1], &expectedX, &expectedY);
            EXPECT_NEAR(x, expectedX, c.tolerance);
            EXPECT_NEAR(y, expectedY, c.tolerance);
        }
    }
}
