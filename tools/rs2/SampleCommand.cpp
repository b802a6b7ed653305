/*
 * Registers the rs2 "sample" subcommand, which writes a synthetic product folder through
 * rs2gen::GenerateProduct and prints the productXml text it returns. AddSampleCommand binds every
 * option and flag to a field of one shared SampleArguments record or its embedded ProductOptions.
 * When the subcommand runs, its callback hands a copy of that record to RunSample. RunSample
 * refuses an existing target that is not an empty folder unless --force is given, turns the WxH
 * texts and the negative --no-* flags into ProductOptions, then generates.
 */
#include "tools/rs2/SampleCommand.hpp"

#include "tools/generator/ProductGenerator.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Holds what the command line gives before it becomes ProductOptions: sizes stay text until
// RunSample parses them, and each no* flag is later inverted into an include switch.
struct SampleArguments {
    std::string directory;
    // Both defaults must pass ParseSize, because RunSample dereferences its result without a
    // check.
    std::string size = "64x48";
    std::string tieGrid = "11x11";
    bool noLuts = false;
    bool noImages = false;
    bool noRpc = false;
    bool noTiePoints = false;
    bool force = false;
    rs2gen::ProductOptions options;
};

std::optional<int> PositiveNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects text that from_chars cannot read whole (empty, a leading '+', trailing characters),
    // values beyond int's range, and zero or negatives.
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

// "WIDTHxHEIGHT", both whole numbers of at least 1.
std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
    // The first 'x' or 'X' splits the text, so "64x48" gives (64, 48); "64x48x2" fails because
    // "48x2" is not read to its end.
    const size_t separator = text.find_first_of("xX");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> width = PositiveNumber(text.substr(0, separator));
    const std::optional<int> height =
        PositiveNumber(text.substr(separator + 1));
    if (!width || !height)
        return std::nullopt;
    return std::make_pair(*width, *height);
}

CLI::Validator SizeText() {
    return CLI::Validator(
        [](const std::string &text) {
            // CLI11 treats an empty returned string as valid; any other text becomes the error
            // shown to the user.
            return ParseSize(text) ? std::string()
                                   : "expected WIDTHxHEIGHT in whole pixels "
                                     "of at least 1, e.g. 64x48";
        },
        "WxH");
}

// Writing a product into a folder that holds files replaces any of them
// with the product's names, a product perhaps: only on request.
void RequireEmptyFolder(const std::string &directory) {
    std::error_code error;
    const fs::file_status status = fs::status(directory, error);
    // This check comes before the error check, so a path that does not exist returns even when
    // status also reported an error for it.
    if (status.type() == fs::file_type::not_found)
        return;
    if (error)
        throw std::runtime_error("cannot write " + directory + ": " +
                                 error.message());
    if (status.type() != fs::file_type::directory)
        throw std::runtime_error(directory + " exists and is not a folder");
    // A failure of is_empty is refused with the same message as a folder that has entries.
    if (!fs::is_empty(directory, error) || error)
        throw std::runtime_error(
            directory + " is not empty; give --force to write the product "
                        "into it, replacing files of the same names");
}

// The arguments are taken by value, so filling options here leaves the shared record that the
// parser wrote untouched.
void RunSample(SampleArguments arguments) {
    if (!arguments.force)
        RequireEmptyFolder(arguments.directory);
    rs2gen::ProductOptions &options = arguments.options;
    // The dereferences rely on SizeText having accepted --size and --tie-grid, or on the defaults;
    // for the tie grid the first number gives the columns and the second the rows.
    std::tie(options.width, options.height) = *ParseSize(arguments.size);
    std::tie(options.tieGridColumns, options.tieGridRows) =
        *ParseSize(arguments.tieGrid);
    // Each --no-* flag is false unless given, so every part is included by default.
    options.lookupTables = !arguments.noLuts;
    options.images = !arguments.noImages;
    options.rationalFunctions = !arguments.noRpc;
    options.tiePoints = !arguments.noTiePoints;
    std::cout
        << rs2gen::GenerateProduct(arguments.directory, options).productXml
        << '\n';
}

} // namespace

void AddSampleCommand(CLI::App &app) {
    // The subcommand's options write into this record, which its callback
    // keeps alive as long as the application.
    const auto arguments = std::make_shared<SampleArguments>();
    // A reference into the shared record, so the options below write straight into the
    // ProductOptions that RunSample receives.
    rs2gen::ProductOptions &options = arguments->options;
    CLI::App *sample = app.add_subcommand(
        "sample", "Write a synthetic product folder (product.xml, look-up "
                  "tables, GeoTIFFs) and print the path of its product.xml");
    sample->footer("DIR is created when missing; a folder that is not "
                   "empty is refused unless --force.\nExamples:\n  rs2 sample "
                   "/tmp/sgf --type SGF --pols HH,HV "
                   "--size 800x600\n  rs2 sample /tmp/slc --type SLC --pols "
                   "HH,HV,VH,VV --seed 3");
    sample->add_option("DIR", arguments->directory, "Product folder to write")
        ->required();
    // Used as a transform, IsMember accepts any letter case and stores the spelling from the list.
    sample->add_option("--type", options.productType, "Product type")
        ->transform(CLI::IsMember(
            {"SLC", "SGX", "SGF", "SGC", "SCN", "SCW", "SSG", "SPG"},
            CLI::ignore_case))
        ->capture_default_str();
    // With the ',' delimiter, "HH,hv" yields two values, and each one is matched against the list
    // on its own.
    sample
        ->add_option("--pols", options.polarizations,
                     "Polarizations, comma-separated, one image each")
        ->delimiter(',')
        ->transform(CLI::IsMember({"HH", "HV", "VH", "VV"}, CLI::ignore_case))
        ->capture_default_str();
    sample->add_option("--size", arguments->size, "Image size in pixels")
        ->check(SizeText())
        ->capture_default_str();
    // The validator only requires whole numbers of at least 1, the same rule as --size.
    sample
        ->add_option("--tie-grid", arguments->tieGrid,
                     "Geolocation grid: points per grid line x grid lines "
                     "(each 1 to 100)")
        ->check(SizeText())
        ->capture_default_str();
    sample->add_option("--seed", options.seed, "Seed of the image content")
        ->capture_default_str();
    sample->add_option("--acquisition", options.acquisitionType,
                       "acquisitionType text (default: from type and "
                       "polarizations)");
    sample
        ->add_option("--lut-offset", options.lutOffset,
                     "Offset of the look-up tables")
        ->capture_default_str();
    sample->add_flag("--force", arguments->force,
                     "Write into a folder that is not empty, replacing files "
                     "of the product's names (other files stay)");
    sample->add_flag("--no-luts", arguments->noLuts,
                     "Leave out the look-up table files");
    sample->add_flag("--no-images", arguments->noImages,
                     "Leave out the GeoTIFF image files");
    sample->add_flag("--no-rpc", arguments->noRpc,
                     "Leave out the rational functions");
    sample->add_flag("--no-tie-points", arguments->noTiePoints,
                     "Leave out the geolocation grid and the image tie "
                     "points");
    sample->add_flag("--side-file", options.sideFile,
                     "Write ProductDescription.self");
    sample->add_flag("--line-time-decreasing", options.lineTimeDecreasing,
                     "Make line 0 the latest line");
    sample->add_flag("--pixel-time-decreasing", options.pixelTimeDecreasing,
                     "Put far range at pixel 0");
    sample->add_flag("--slant-range", options.slantRangeGeometry,
                     "SLC: columns evenly spaced in slant range (ground "
                     "positions follow the flat-earth ground range) instead "
                     "of an affine footprint");
    sample->add_flag("--position-coded", options.positionCodedSamples,
                     "SLC: samples I = column + 1, Q = line + 1, so that a "
                     "resampled image tells where its samples came from");
    sample->add_flag("--packbits", options.packBits,
                     "Compress the GeoTIFFs with PackBits");
    // Capturing the shared_ptr keeps the record alive until the callback runs after parsing;
    // RunSample then gets a copy of it.
    sample->callback([arguments] { RunSample(*arguments); });
}
