"""Measures how far the cells of a geocoded position-coded SLC lie from the
pixels they hold.

Each cell of the file holds a sample whose in-phase part is its image column
+ 1 and whose quadrature part is its line + 1 (0, or the file's nodata value,
where no sample is). The product's geolocation grid, bilinear between its tie
points, places that pixel's centre on the ground; the file's transform places
the cell's centre. The distance between the two, in cells, is the error.

Usage: geocode_accuracy.py PRODUCT.xml FILE.tif [FILE.tif ...]
Prints one line per file: filled cells, 95th percentile and maximum error.
GDAL serves here only as a reader of the files and a projection library.
"""

import sys
import xml.etree.ElementTree as ElementTree

import numpy
from osgeo import gdal, osr

gdal.UseExceptions()


def grid_lattice(product_xml):
    """The grid as (pixels, lines, longitude[rows, columns], latitude)."""
    points = []
    for element in ElementTree.parse(product_xml).iter():
        if not element.tag.endswith("imageTiePoint"):
            continue
        values = {child.tag.split("}")[-1]: float(child.text)
                  for child in element.iter() if child.text and child.text.strip()
                  and len(child) == 0}
        points.append((values["line"], values["pixel"], values["longitude"],
                       values["latitude"]))
    lines = sorted({p[0] for p in points})
    pixels = sorted({p[1] for p in points})
    longitude = numpy.full((len(lines), len(pixels)), numpy.nan)
    latitude = numpy.full_like(longitude, numpy.nan)
    for line, pixel, lon, lat in points:
        longitude[lines.index(line), pixels.index(pixel)] = lon
        latitude[lines.index(line), pixels.index(pixel)] = lat
    # Positions are pixel-is-area: the grid names pixel centres.
    return (numpy.array(pixels) + 0.5, numpy.array(lines) + 0.5, longitude,
            latitude)


def interpolate(lattice, pixel, line):
    """Longitude and latitude of image positions, bilinear within cells."""
    pixels, lines, longitude, latitude = lattice
    i = numpy.clip(numpy.searchsorted(pixels, pixel, "right") - 1, 0,
                   len(pixels) - 2)
    j = numpy.clip(numpy.searchsorted(lines, line, "right") - 1, 0,
                   len(lines) - 2)
    s = (pixel - pixels[i]) / (pixels[i + 1] - pixels[i])
    t = (line - lines[j]) / (lines[j + 1] - lines[j])

    def blend(values):
        return ((1 - t) * ((1 - s) * values[j, i] + s * values[j, i + 1]) +
                t * ((1 - s) * values[j + 1, i] + s * values[j + 1, i + 1]))

    return blend(longitude), blend(latitude)


def measure(lattice, path):
    dataset = gdal.Open(path)
    band = dataset.GetRasterBand(1)
    left, step, _, top, _, negative_step = dataset.GetGeoTransform()
    geographic = osr.SpatialReference(osr.SRS_WKT_WGS84_LAT_LONG)
    target = dataset.GetSpatialRef()
    for system in (geographic, target):
        system.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_map = osr.CoordinateTransformation(geographic, target)
    errors = []
    filled = 0
    block = 512
    for row in range(0, dataset.RasterYSize, block):
        rows = min(block, dataset.RasterYSize - row)
        values = band.ReadAsArray(0, row, dataset.RasterXSize, rows)
        column_code = numpy.real(values).astype(numpy.int64)
        line_code = numpy.imag(values).astype(numpy.int64)
        valid = (column_code > 0) & (line_code > 0)
        v, u = numpy.nonzero(valid)
        filled += len(u)
        if len(u) == 0:
            continue
        pixel = column_code[v, u] - 1 + 0.5
        line = line_code[v, u] - 1 + 0.5
        longitude, latitude = interpolate(lattice, pixel, line)
        points = numpy.column_stack([longitude, latitude])
        x, y = numpy.array(to_map.TransformPoints(points))[:, :2].T
        centre_x = left + (u + 0.5) * step
        centre_y = top + (row + v + 0.5) * negative_step
        errors.append(numpy.hypot(x - centre_x, y - centre_y) / step)
    errors = numpy.concatenate(errors) if errors else numpy.zeros(1)
    return filled, numpy.percentile(errors, 95), errors.max()


def main():
    lattice = grid_lattice(sys.argv[1])
    for path in sys.argv[2:]:
        filled, p95, worst = measure(lattice, path)
        print(f"{path}: {filled} cells filled, error p95 {p95:.3f} "
              f"max {worst:.3f} cells")


if __name__ == "__main__":
    main()
