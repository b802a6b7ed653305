/*
 * Builds the GeoTIFF layout options of an export from its command-line options and plan. The
 * compression comes from the --compress name, or is deflate under --cog. Only --cog adds overview
 * rules, one per band in the plan's band order.
 */
#include "tools/rs2/ExportLayout.hpp"

std::map<std::string, host::GeoTiffCompression> CompressionNames() {
    std::map<std::string, host::GeoTiffCompression> names;
    // Each of the four compressions is keyed by the name host::CompressionName gives it, so
    // --compress accepts exactly those names.
    for (const auto compression :
         {host::GeoTiffCompression::None, host::GeoTiffCompression::Deflate,
          host::GeoTiffCompression::Zstd, host::GeoTiffCompression::Lzw})
        names.emplace(host::CompressionName(compression), compression);
    return names;
}

std::vector<host::OverviewRule> ExportOverviewRules(const ExportPlan &plan) {
    host::OverviewRule channelRule = host::OverviewRule::RootMeanSquare;
    // Decibels must be tested before Float32, because every backscatter export, dB included, is
    // written as float32 and would otherwise get the plain mean.
    if (plan.decibels)
        channelRule = host::OverviewRule::DecibelMean;
    else if (plan.sampleType == host::SampleType::Float32)
        channelRule = host::OverviewRule::Mean;
    std::vector<host::OverviewRule> rules(plan.channels.size(), channelRule);
    // The incidence band comes after all channels, so its rule is appended last to keep rules
    // aligned with bands.
    if (!plan.incidence.empty())
        rules.push_back(host::OverviewRule::Mean);
    return rules;
}

host::GeoTiffOptions ExportFileOptions(const ExportOptions &options,
                                       const ExportPlan &plan) {
    host::GeoTiffOptions file;
    // map::at throws std::out_of_range for a name that is not in the map.
    if (!options.compression.empty())
        file.compression = CompressionNames().at(options.compression);
    else if (options.cog)
        file.compression = host::GeoTiffCompression::Deflate;
    if (options.cog)
        file.overviewRules = ExportOverviewRules(plan);
    return file;
}
