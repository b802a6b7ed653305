#pragma once

#include "host/geotiff/GeoTiffWriter.hpp"
#include "tools/rs2/ExportPlan.hpp"

#include <map>
#include <string>

// The --compress values, by the name each compression goes by.
std::map<std::string, host::GeoTiffCompression> CompressionNames();

// How the file of an export is laid out: the compression asked for (by
// default none, deflate for --cog, whose readers fetch tiles over networks)
// and, for --cog, how each band's overviews summarise it.
host::GeoTiffOptions ExportFileOptions(const ExportOptions &options,
                                       const ExportPlan &plan);

// The overview rule of each band of an export: power (calibrated detected
// samples, backscatter) is averaged, dB is averaged as power, raw detected
// samples (amplitudes) and complex samples give the root mean power, and
// the incidence its mean.
std::vector<host::OverviewRule> ExportOverviewRules(const ExportPlan &plan);
