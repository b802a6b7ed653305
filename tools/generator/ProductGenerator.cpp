/*
 * Builds a synthetic product folder from ProductOptions. It checks the options first and then
 * creates the folder, so options that are refused leave nothing on disk. It then writes
 * product.xml, the calibration tables when lookupTables is set, one GeoTIFF per polarization when
 * images is set, and the side file when sideFile is set. It returns the folder, the XML path and
 * the image paths. Every failure arrives as an exception, either a std::runtime_error from here or
 * one thrown by the writers.
 */
#include "tools/generator/ProductGenerator.hpp"

#include "tools/generator/Calibration.hpp"
#include "tools/generator/ImageWriter.hpp"
#include "tools/generator/ProductXmlWriter.hpp"
#include "tools/generator/SideFileWriter.hpp"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace rs2gen {

namespace {

// A GeoTIFF tie point tag holds at most 65535 numbers, six per point.
constexpr int maximumTieGridSide = 100;
// A position-coded sample holds position + 1 in an int16.
constexpr int maximumCodedPosition = 32766;

// Both bounds are inclusive. For example, a width of 0 against [1, 1073741824] throws "width must
// lie in [1, 1073741824], not 0".
void RequireRange(const char *name, int value, int low, int high) {
    if (value < low || value > high)
        throw std::runtime_error(
            std::string(name) + " must lie in [" + std::to_string(low) + ", " +
            std::to_string(high) + "], not " + std::to_string(value));
}

// The latitude and longitude tests are negated <= comparisons, so a NaN, which fails every
// comparison, is refused as well.
void Validate(const std::string &directory, const ProductOptions &options) {
    if (directory.empty())
        throw std::runtime_error("no product folder given");
    RequireRange("width", options.width, 1, 1 << 30);
    RequireRange("height", options.height, 1, 1 << 30);
    RequireRange("tie grid columns", options.tieGridColumns, 1,
                 maximumTieGridSide);
    RequireRange("tie grid rows", options.tieGridRows, 1, maximumTieGridSide);
    if (options.positionCodedSamples &&
        (!IsComplexProduct(options) || options.width > maximumCodedPosition ||
         options.height > maximumCodedPosition))
        throw std::runtime_error(
            "position-coded samples need an SLC product of at most " +
            std::to_string(maximumCodedPosition) + " pixels a side");
    // The footprint is a local flat-earth model, which degrades near the
    // poles.
    if (!(std::fabs(options.centerLatitude) <= 85.0) ||
        !(std::fabs(options.centerLongitude) <= 180.0))
        throw std::runtime_error(
            "scene centre must lie within 85 degrees of the equator and 180 "
            "degrees of the prime meridian");
    // The std::string is built with length 2 so that the NUL is part of the search set. A plain
    // "/\0" literal would stop at the NUL and search only for '/'.
    for (const std::string &polarization : options.polarizations)
        if (polarization.find_first_of(std::string("/\0", 2)) !=
            std::string::npos)
            throw std::runtime_error("polarization name '" + polarization +
                                     "' cannot be part of a file name");
}

std::string PathIn(const std::string &directory, const std::string &name) {
    return (std::filesystem::path(directory) / name).string();
}

// The error_code overload does not throw, and an existing folder is reused without error. A path
// that exists but is no folder, or that cannot be created, becomes a runtime_error with the
// system's message.
void CreateFolder(const std::string &directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        throw std::runtime_error("cannot create the product folder " +
                                 directory + ": " + error.message());
}

} // namespace

// For example, "HH" gives "imagery_HH.tif", the name that the tools and tests look for.
std::string ImageFileName(const std::string &polarization) {
    return "imagery_" + polarization + ".tif";
}

GeneratedProduct GenerateProduct(const std::string &directory,
                                 const ProductOptions &options) {
    Validate(directory, options);
    CreateFolder(directory);
    // The image paths are listed in polarization order, so index i here is the polarizationIndex
    // that WriteImage receives.
    GeneratedProduct product{directory, PathIn(directory, "product.xml"), {}};
    for (const std::string &polarization : options.polarizations)
        product.imageFiles.push_back(
            PathIn(directory, ImageFileName(polarization)));

    WriteProductXml(product.productXml, options);
    if (options.lookupTables)
        for (const CalibrationKind &kind : calibrationKinds)
            WriteLookupTableFile(PathIn(directory, kind.fileName), options,
                                 kind.name);
    // With images off, only the XML, the tables and the side file exist, giving a product with no
    // pixels.
    if (options.images)
        for (size_t i = 0; i < product.imageFiles.size(); ++i)
            WriteImage(product.imageFiles[i], options, static_cast<int>(i));
    if (options.sideFile)
        WriteSideFile(PathIn(directory, "ProductDescription.self"), options);
    return product;
}

} // namespace rs2gen
