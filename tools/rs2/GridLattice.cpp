/*
 * Builds the lattice model from the product's tie points, places raster positions on the ground
 * with it, and inverts it. The constructor collects the distinct pixel and line positions, checks
 * that each row and column pair holds exactly one point, and stores the points row by row so Point
 * can index them. CellAt finds the cell and the fractions s, t within it. Ground blends the cell's
 * four corners with those fractions. Locate repeats CellAt and Ground inside Newton's method, so
 * both directions rest on the same cell choice.
 */
#include "tools/rs2/GridLattice.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Positions within this of each other (pixels or lines) are the same
// lattice line: products state them as whole numbers.
constexpr double kSamePosition = 1e-6;
// Newton's method on the bilinear cells: stops when a step moves less than
// this (pixels), gives up after so many steps.
constexpr double kConverged = 1e-6;
constexpr int kMaxSteps = 40;

// Sorting puts near-equal positions side by side so std::unique can merge them. For example, 0.5,
// 100.5, 0.5000001 becomes 0.5, 100.5.
std::vector<double> DistinctSorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    values.erase(
        std::unique(values.begin(), values.end(),
                    [](double a, double b) { return b - a < kSamePosition; }),
        values.end());
    return values;
}

// Searching from value minus the tolerance finds the lattice position even when the point lies a
// hair below it. With lines {0.5, 10.5}, the value 10.4999999 gives index 1.
size_t IndexOf(const std::vector<double> &positions, double value) {
    const auto at = std::lower_bound(positions.begin(), positions.end(),
                                     value - kSamePosition);
    return static_cast<size_t>(at - positions.begin());
}

// The lattice interval holding value: edge intervals take what lies beyond.
size_t IntervalOf(const std::vector<double> &positions, double value) {
    // upper_bound minus one is the last position not above value. Clamping it to 0 and to size − 2
    // makes the edge cells take everything beyond. With pixels {0.5, 100.5, 200.5}, the value 250
    // gives 3 − 1 = 2, clamped to 1, so s = 1.495. The value 0 gives −1, clamped to 0, so s is
    // negative.
    const auto at = std::upper_bound(positions.begin(), positions.end(), value);
    const auto index = static_cast<size_t>(std::max<ptrdiff_t>(
        0, static_cast<ptrdiff_t>(at - positions.begin()) - 1));
    return std::min(index, positions.size() - 2);
}

} // namespace

GridLattice::GridLattice(const std::vector<GridTiePoint> &grid) {
    std::vector<double> gridPixels, gridLines;
    for (const GridTiePoint &point : grid) {
        gridPixels.push_back(point.pixel);
        gridLines.push_back(point.line);
    }
    pixels = DistinctSorted(gridPixels);
    lines = DistinctSorted(gridLines);
    const size_t columns = pixels.size();
    // A full lattice has exactly columns × rows points, for example 11 pixels × 21 lines = 231.
    // When the count matches, a missing point must come with a duplicate, and the loop below
    // catches that duplicate.
    if (columns < 2 || lines.size() < 2 ||
        grid.size() != columns * lines.size())
        throw std::runtime_error(
            "the geolocation grid is not a lattice of rows and columns of "
            "tie points (" +
            std::to_string(grid.size()) + " points at " +
            std::to_string(lines.size()) + " lines and " +
            std::to_string(columns) + " pixels)");
    points.resize(grid.size());
    // Because the count already matches, finding no position twice means that every slot of points
    // is filled.
    std::vector<bool> seen(grid.size(), false);
    for (const GridTiePoint &point : grid) {
        const size_t index =
            IndexOf(lines, point.line) * columns + IndexOf(pixels, point.pixel);
        if (seen[index])
            throw std::runtime_error(
                "the geolocation grid gives two tie points at line " +
                std::to_string(point.line - 0.5) + ", pixel " +
                std::to_string(point.pixel - 0.5));
        seen[index] = true;
        points[index] = point;
    }
}

GridLattice::Cell GridLattice::CellAt(double pixel, double line) const {
    const size_t column = IntervalOf(pixels, pixel);
    const size_t row = IntervalOf(lines, line);
    // s and t lie in 0..1 inside the lattice and beyond that range in the edge cells, which
    // extrapolates the edge cell's bilinear map.
    return {row, column,
            (pixel - pixels[column]) / (pixels[column + 1] - pixels[column]),
            (line - lines[row]) / (lines[row + 1] - lines[row])};
}

void GridLattice::Ground(double pixel, double line, double &longitude,
                         double &latitude) const {
    const Cell cell = CellAt(pixel, line);
    const GridTiePoint &a = Point(cell.row, cell.column);
    const GridTiePoint &b = Point(cell.row, cell.column + 1);
    const GridTiePoint &c = Point(cell.row + 1, cell.column);
    const GridTiePoint &d = Point(cell.row + 1, cell.column + 1);
    // Interpolates along the pixel direction in the top row (a, b) and the bottom row (c, d), then
    // along the line direction by t. At s = t = 0 the result is a.
    const auto blend = [&cell](double p, double q, double r, double u) {
        return (1 - cell.t) * ((1 - cell.s) * p + cell.s * q) +
               cell.t * ((1 - cell.s) * r + cell.s * u);
    };
    longitude = blend(a.longitude, b.longitude, c.longitude, d.longitude);
    latitude = blend(a.latitude, b.latitude, c.latitude, d.latitude);
}

bool GridLattice::Locate(double longitude, double latitude, double &pixel,
                         double &line) const {
    // Each step linearises the current cell's map at the guess and solves the 2 × 2 system for the
    // move that closes the ground gap. The cell is chosen again each step, so the guess can move
    // into neighbouring cells.
    for (int step = 0; step < kMaxSteps; ++step) {
        const Cell cell = CellAt(pixel, line);
        const GridTiePoint &a = Point(cell.row, cell.column);
        const GridTiePoint &b = Point(cell.row, cell.column + 1);
        const GridTiePoint &c = Point(cell.row + 1, cell.column);
        const GridTiePoint &d = Point(cell.row + 1, cell.column + 1);
        const double width = pixels[cell.column + 1] - pixels[cell.column];
        const double height = lines[cell.row + 1] - lines[cell.row];
        double x = 0.0, y = 0.0;
        Ground(pixel, line, x, y);
        // Derivatives of the cell's bilinear map by pixel and by line.
        const auto byPixel = [&](double p, double q, double r, double u) {
            // These are the derivatives of blend by s and by t, divided by the cell's size. That
            // turns them into change per pixel and per line.
            return ((1 - cell.t) * (q - p) + cell.t * (u - r)) / width;
        };
        const auto byLine = [&](double p, double q, double r, double u) {
            return ((1 - cell.s) * (r - p) + cell.s * (u - q)) / height;
        };
        const double xp =
            byPixel(a.longitude, b.longitude, c.longitude, d.longitude);
        const double xl =
            byLine(a.longitude, b.longitude, c.longitude, d.longitude);
        const double yp =
            byPixel(a.latitude, b.latitude, c.latitude, d.latitude);
        const double yl =
            byLine(a.latitude, b.latitude, c.latitude, d.latitude);
        // A zero or non-finite determinant leaves the Jacobian with no inverse, as in a folded or
        // collapsed cell. pixel and line keep the last guess.
        const double determinant = xp * yl - xl * yp;
        if (determinant == 0.0 || !std::isfinite(determinant))
            return false;
        const double dx = longitude - x;
        const double dy = latitude - y;
        // Cramer's rule for [xp xl; yp yl]·(dp, dl) = (dx, dy).
        const double dp = (yl * dx - xl * dy) / determinant;
        const double dl = (xp * dy - yp * dx) / determinant;
        pixel += dp;
        line += dl;
        if (std::fabs(dp) < kConverged && std::fabs(dl) < kConverged)
            return std::isfinite(pixel) && std::isfinite(line);
    }
    // After kMaxSteps steps without converging the result is false, and pixel and line hold the
    // last iterate.
    return false;
}

double GridLattice::CentrePixel() const {
    // The midpoint of the outermost lattice columns, a starting guess that lies inside the
    // lattice.
    return 0.5 * (pixels.front() + pixels.back());
}

double GridLattice::CentreLine() const {
    return 0.5 * (lines.front() + lines.back());
}
