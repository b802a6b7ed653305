#pragma once

#include "tools/rs2/TiePointGrid.hpp"

#include <vector>

// The geolocation grid as what it is in a product: rows of tie points at
// the same lines, each row at the same pixels, so a rectangular lattice of
// rows x columns whose steps may differ from one another. Within each
// lattice cell positions are bilinear in pixel and line, and the edge cells
// continue beyond the lattice; this is the model by which the grid places
// every pixel, and which geocoding inverts.
class GridLattice {
  public:
    /// Throws std::runtime_error when the points are not such a lattice of
    /// at least 2 x 2 points.
    explicit GridLattice(const std::vector<GridTiePoint> &points);

    /// Longitude and latitude (degrees) of raster position (pixel, line),
    /// pixel-is-area.
    void Ground(double pixel, double line, double &longitude,
                double &latitude) const;
    /// The raster position the model puts at (longitude, latitude), found
    /// from (pixel, line) as first guess; false when it does not converge
    /// (far outside the lattice, or a folded one).
    bool Locate(double longitude, double latitude, double &pixel,
                double &line) const;

    double CentrePixel() const;
    double CentreLine() const;

  private:
    struct Cell {
        size_t row, column; // lattice index of the cell's first corner
        double s, t;        // position in it: 0..1 inside, beyond outside
    };
    Cell CellAt(double pixel, double line) const;
    const GridTiePoint &Point(size_t row, size_t column) const {
        return points[row * pixels.size() + column];
    }

    std::vector<double> pixels;       // of the lattice columns, increasing
    std::vector<double> lines;        // of the lattice rows, increasing
    std::vector<GridTiePoint> points; // row by row
};
