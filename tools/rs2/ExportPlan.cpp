/*
 * Turns the dataset and the export options into an ExportPlan. PlanExport fixes the window, the
 * grid size (from --size or the window), channels of one type and the sample type they are read
 * as. PlanBackscatter then switches the plan to float32 power when --db, --denoise or --looks asks
 * for it, shrinking the output by the looks. PlanIncidence reads the finished plan's sample type,
 * window, grid width and looks, so it must run after PlanExport.
 */
#include "tools/rs2/ExportPlan.hpp"

#include "host/raster/RasterServices.hpp"
#include "tools/rs2/DatasetChoice.hpp"
#include "tools/rs2/IncidenceBand.hpp"
#include "tools/rs2/NoiseLevels.hpp"

#include <CLI/CLI.hpp>

#include <regex>
#include <stdexcept>

namespace {

// Real channels keep their layout; integer ones are read as int32, and
// complex integers as words that pack the in-phase/quadrature int16 pair.
host::SampleType SampleTypeOf(int32_t typeCode) {
    switch (typeCode) {
    case kChanFloat32:
        return host::SampleType::Float32;
    case kChanComplexFloat32:
        return host::SampleType::ComplexFloat32;
    case kChanComplexInt16:
        return host::SampleType::ComplexInt16;
    // All integer layouts widen to Int32; any other type code throws, naming the code.
    case kChanInt32:
    case kChanUInt16:
    case kChanInt16:
    case kChanUInt8:
    case kChanUInt32:
        return host::SampleType::Int32;
    default:
        throw std::runtime_error("channels of type " +
                                 std::to_string(typeCode) +
                                 " cannot be exported");
    }
}

std::vector<int32_t> CheckedChannels(const host::Raster &raster,
                                     const std::vector<int32_t> &chosen) {
    const std::vector<int32_t> channels = ChosenChannels(raster, chosen);
    // Every chosen channel must match the first one's type, since one sample type holds for all
    // bands of the file.
    const int32_t type = raster.ChannelType(channels.front());
    for (int32_t channel : channels)
        if (raster.ChannelType(channel) != type)
            throw CLI::ValidationError(
                "--channels", "channels " + std::to_string(channels.front()) +
                                  " and " + std::to_string(channel) +
                                  " have different types; export them "
                                  "separately");
    return channels;
}

Looks ParsedLooks(const std::string &text) {
    // At most nine digits each keeps stoi within int32. Text that does not match the whole pattern
    // leaves both counts 0, so the check below rejects malformed text and zero counts (e.g. "0x3")
    // with one message.
    static const std::regex form("([0-9]{1,9})x([0-9]{1,9})");
    std::smatch parts;
    Looks looks{0, 0};
    if (std::regex_match(text, parts, form))
        looks = {std::stoi(parts[1]), std::stoi(parts[2])};
    if (looks.lines < 1 || looks.columns < 1)
        throw CLI::ValidationError(
            "--looks", "\"" + text +
                           "\" is not AxR with A lines and R columns of at "
                           "least 1 each");
    return looks;
}

// A block larger than the grid would average nothing more, and the rows of
// one block are held in memory: so blocks fit the grid.
Looks LooksWithinGrid(const Looks &looks, const ExportPlan &plan) {
    // --looks excludes --size, so here the grid is still the window's own size.
    if (looks.lines > plan.gridHeight || looks.columns > plan.gridWidth)
        throw CLI::ValidationError(
            "--looks",
            std::to_string(looks.lines) + "x" + std::to_string(looks.columns) +
                " blocks do not fit the " + std::to_string(plan.gridHeight) +
                " lines by " + std::to_string(plan.gridWidth) +
                " columns exported");
    return looks;
}

// The calibration the dataset applies, as product.xml names it; empty when
// it applies none.
std::string AppliedCalibration(const host::Raster &raster) {
    // Any other value, including none, maps to the empty string, which callers take as no
    // calibration applied.
    const std::string applied = MetadataValue(raster, "SAR_Calibration");
    if (applied == "Sigma0")
        return "Sigma Nought";
    if (applied == "Beta0")
        return "Beta Nought";
    if (applied == "Gamma")
        return "Gamma";
    return "";
}

std::string JoinedLines(const std::vector<std::string> &lines) {
    std::string text;
    // Every line, the last included, ends in a newline; no lines give an empty string.
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// The noise power at every grid column: grid column i samples window
// column window.x + floor(i * w / gridWidth), the host's rule.
std::vector<float> NoisePerGridColumn(const host::Raster &raster,
                                      const ExportPlan &plan) {
    const std::string calibration = AppliedCalibration(raster);
    if (calibration.empty())
        throw CLI::ValidationError(
            "--denoise", "the noise levels are calibrated backscatter: choose "
                         "a calibration (--calibration sigma|beta|gamma)");
    NoiseLevels levels;
    try {
        // Parsing failures are rethrown as --denoise validation errors so they are reported
        // against the option.
        levels = ReadNoiseLevels(JoinedLines(raster.TextLines()), calibration);
    } catch (const std::runtime_error &error) {
        throw CLI::ValidationError("--denoise", error.what());
    }
    std::vector<float> noise(static_cast<size_t>(plan.gridWidth));
    // Example: window.x 100, width 1000, gridWidth 400, i 3 gives 100 + 3000/400 = 100 + 7 = 107.
    // The product is formed in 64 bits so i * width cannot overflow int32.
    for (int32_t i = 0; i < plan.gridWidth; ++i) {
        const int64_t column = plan.window.x + static_cast<int64_t>(i) *
                                                   plan.window.width /
                                                   plan.gridWidth;
        noise[static_cast<size_t>(i)] =
            static_cast<float>(levels.PowerAt(static_cast<double>(column)));
    }
    return noise;
}

void PlanBackscatter(const host::Raster &raster, const ExportOptions &options,
                     ExportPlan &plan) {
    // Option conflicts are rejected before any backscatter setting is touched.
    if (options.clamp && !options.denoise)
        throw CLI::ValidationError("--clamp", "only applies with --denoise");
    if (!options.looks.empty() && !options.bufferSize.empty())
        throw CLI::ValidationError(
            "--looks", "--looks and --size both set the output size; give "
                       "one of them");
    // Without any of these three options, samples are exported as read and the plan set by
    // PlanExport stands.
    plan.backscatter =
        options.decibels || options.denoise || !options.looks.empty();
    if (!plan.backscatter)
        return;
    if (!options.looks.empty())
        plan.looks = LooksWithinGrid(ParsedLooks(options.looks), plan);
    // The rule follows readType, not sampleType, because sampleType is overwritten with Float32
    // below.
    plan.powerRule = PowerRuleOf(plan.readType);
    // The noise is sampled per grid column, before the looks reduce the width, and requires a
    // calibration.
    if (options.denoise)
        plan.noise = NoisePerGridColumn(raster, plan);
    plan.clamp = options.clamp;
    plan.decibels = options.decibels;
    plan.width = LookedSize(plan.gridWidth, plan.looks.columns);
    plan.height = LookedSize(plan.gridHeight, plan.looks.lines);
    // Backscatter output is always float32, whatever type the channels are read as.
    plan.sampleType = host::SampleType::Float32;
}

} // namespace

// Complex samples are I/Q pairs; float channels are calibrated detected
// backscatter, which is power; integer channels are detected amplitudes.
PowerRule PowerRuleOf(host::SampleType readType) {
    // Both complex types combine their I/Q pair; Float32 is already power; every other read type,
    // namely Int32, is squared.
    if (readType == host::SampleType::ComplexFloat32 ||
        readType == host::SampleType::ComplexInt16)
        return PowerRule::ComplexPair;
    return readType == host::SampleType::Float32 ? PowerRule::AsIs
                                                 : PowerRule::Squared;
}

ExportPlan PlanExport(const host::Raster &raster,
                      const ExportOptions &options) {
    // The dataset is checked before any option is planned.
    RequirePixels(raster, "export");
    ExportPlan plan;
    plan.window = CheckedWindow(raster, options.window);
    // bufferSize holds the width first and the height second.
    plan.gridWidth =
        options.bufferSize.empty() ? plan.window.width : options.bufferSize[0];
    plan.gridHeight =
        options.bufferSize.empty() ? plan.window.height : options.bufferSize[1];
    plan.channels = CheckedChannels(raster, options.channels);
    // The first channel's type stands for all of them, since CheckedChannels rejects mixed types.
    plan.readType = SampleTypeOf(raster.ChannelType(plan.channels.front()));
    plan.width = plan.gridWidth;
    plan.height = plan.gridHeight;
    // Output size and type start equal to the grid and the read type; PlanBackscatter may replace
    // both.
    plan.sampleType = plan.readType;
    PlanBackscatter(raster, options, plan);
    return plan;
}

// A GeoTIFF has one sample type for all bands: the incidence, in degrees,
// joins float32 channels only, rather than be rounded into integers or
// turn every sample into a complex one.
void PlanIncidence(const host::Raster &raster, const ExportOptions &options,
                   ExportPlan &plan) {
    if (!options.incidence)
        return;
    // Raw Float32 channels pass as well as backscatter, since both write float32.
    if (plan.sampleType != host::SampleType::Float32)
        throw CLI::ValidationError(
            "--incidence", "adds a float32 band, and these channels are "
                           "written as complex or integer samples; export "
                           "calibrated detected channels or backscatter "
                           "(--db, --looks, --resampling average)");
    // The profile is reduced to the plan's grid columns and looks, so there is one incidence value
    // per output column.
    plan.incidence = IncidencePerColumn(IncidenceProfile(raster), plan.window.x,
                                        plan.window.width, plan.gridWidth,
                                        plan.looks.columns);
}
