/*
 * Writes a GeoTIFF row by row, either as strips, as tiles, or as a cloud-optimized file with
 * overviews. The constructor checks the sizes and calls State::Open, which picks BigTIFF from the
 * total tile bytes, opens libtiff, spools tiles when overview rules are given, and chooses the row
 * sink. SetGeoreferencing and SetDescription may each run once, before the first row. WriteRows
 * feeds consecutive rows to the sink and to the overview pyramid. Close checks that every row
 * arrived, assembles the spooled file if there is one, flushes and closes. A failure passed to
 * Fail closes the file, and any later call throws std::logic_error.
 */
#include "host/geotiff/GeoTiffWriter.hpp"

#include "host/geotiff/CloudOptimizedLayout.hpp"
#include "host/geotiff/GdalMetadata.hpp"
#include "host/geotiff/OverviewPyramid.hpp"
#include "host/geotiff/StripRowWriter.hpp"
#include "host/geotiff/TiffOutput.hpp"

#include "host/core/Error.hpp"
#include "host/geo/ProjectionServices.hpp"

#include <geotiffio.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace host {
namespace {

// WGS 84 / UTM zone 1N is 32601, zone 1S is 32701.
constexpr int kUtmNorthBase = 32600;
constexpr int kUtmSouthBase = 32700;
// RPCCoefficientTag, where GeoTIFF readers look for an RPC model.
constexpr ttag_t kRpcCoefficientTag = 50844;
// Where GIS readers look for an image's own metadata and its nodata value.
constexpr ttag_t kGdalMetadataTag = 42112;
constexpr ttag_t kGdalNoDataTag = 42113;
// The name under which the nodata tag is registered, both in the main directory and in each
// overview directory.
constexpr const char *kNoDataName = "GDALNoDataValue";
// Rows longer than this are refused: a row of tiles, which the writer
// assembles in memory, holds kTileSize of them (at most 2 GiB then).
constexpr size_t kMaxRowBytes = size_t{4} << 20;

// libgeotiff reports through a printf-style callback without user data; the
// return values of its calls say all the writer needs.
void IgnoreGeoTiffMessage(GTIF *, int, const char *, ...) {}

// Lets a unique_ptr free the key handle with GTIFFree on every exit from WriteModelKeys, including
// when Fail throws.
struct GtifDeleter {
    void operator()(GTIF *gtif) const { GTIFFree(gtif); }
};

// The model system of a host coordinate-system text, or one given by its
// EPSG code (epsg.code not 0).
struct ModelSystem {
    bool utm = false;
    int zone = 0;
    bool north = true;
    GeoTiffGeoreferencing::EpsgSystem epsg;
};

// A geographic text gives the default system, which WriteModelKeys writes as WGS 84 degrees. A UTM
// text must scan as "UTM <zone> <band>" with a zone from 1 to 60, and any band from 'N' up counts
// as north. For example, "UTM 33 T" gives zone 33 north. Every other text is refused with
// std::invalid_argument.
ModelSystem ParseModelSystem(const std::string &geosys) {
    char normalised[kGeosysTextSize] = {};
    const int32_t code = DecodeGeosys(geosys.c_str(), normalised);
    if (code == kGeosysLong)
        return {};
    int zone = 0;
    char band = '\0';
    if (code != kGeosysUTM ||
        std::sscanf(normalised, "UTM %d %c", &zone, &band) != 2 || zone < 1 ||
        zone > 60)
        throw std::invalid_argument("cannot georeference a GeoTIFF in \"" +
                                    geosys + "\"");
    return {true, zone, band >= 'N', {}};
}

bool AllFinite(const double *values, size_t count) {
    return std::all_of(values, values + count,
                       [](double value) { return std::isfinite(value); });
}

// The transform's determinant t[1]*t[5] - t[2]*t[4] must be nonzero, so that pixels can be mapped
// back. Either a transform or at least one tie point is required. An RPC model, when present, must
// have exactly kRpcTagValues finite values.
void CheckGeoreferencing(const GeoTiffGeoreferencing &geo) {
    const auto &t = geo.transform;
    if (geo.hasTransform &&
        (!AllFinite(t.data(), t.size()) || t[1] * t[5] - t[2] * t[4] == 0.0))
        throw std::invalid_argument(
            "the affine transform is not finite or not invertible");
    for (const TiePoint &point : geo.tiePoints) {
        const double values[] = {point.pixel, point.line, point.x, point.y,
                                 point.z};
        if (!AllFinite(values, std::size(values)))
            throw std::invalid_argument("a tie point is not finite");
    }
    if (geo.tiePoints.size() > kMaxTiePoints)
        throw std::invalid_argument(
            "more than " + std::to_string(kMaxTiePoints) + " tie points");
    if (!geo.hasTransform && geo.tiePoints.empty())
        throw std::invalid_argument(
            "georeferencing needs a transform or tie points");
    const auto &rpc = geo.rpcCoefficients;
    if (!rpc.empty() &&
        (rpc.size() != kRpcTagValues || !AllFinite(rpc.data(), rpc.size())))
        throw std::invalid_argument("an RPC model takes " +
                                    std::to_string(kRpcTagValues) +
                                    " finite values");
}

// A north-up transform is said with the pixel scale and one tie point, the
// form every GeoTIFF reader knows; others need the transformation matrix.
bool IsNorthUp(const GeoTiffGeoreferencing &geo) {
    const auto &t = geo.transform;
    // The pixel scale tag stores positive sizes, so a north-up image must have x growing with
    // columns and y shrinking with rows; WriteModelTags then stores -t[5].
    return t[2] == 0.0 && t[4] == 0.0 && t[1] > 0.0 && t[5] < 0.0;
}

// For example, zone 33 north gives "WGS 84 / UTM zone 33N".
std::string UtmCitation(const ModelSystem &system) {
    return "WGS 84 / UTM zone " + std::to_string(system.zone) +
           (system.north ? "N" : "S");
}

// libtiff knows neither GDAL tag: each directory learns them before they
// are set. An empty text sets nothing.
bool SetAsciiTag(TIFF *tiff, ttag_t tag, const char *name,
                 const std::string &text) {
    if (text.empty())
        return true;
    // Read and write counts are variable and the value is ASCII. It may be changed later (1), and
    // it is passed without a count (0), so TIFFSetField takes the string alone.
    const TIFFFieldInfo field = {tag,
                                 TIFF_VARIABLE,
                                 TIFF_VARIABLE,
                                 TIFF_ASCII,
                                 FIELD_CUSTOM,
                                 1,
                                 0,
                                 const_cast<char *>(name)};
    // TIFFMergeFieldInfo returns 0 on success.
    return TIFFMergeFieldInfo(tiff, &field, 1) == 0 &&
           TIFFSetField(tiff, tag, text.c_str()) == 1;
}

} // namespace

struct GeoTiffWriter::State {
    std::string path;
    TiledImageLayout layout;
    bool bigTiff = false;
    // These two flags hold SetGeoreferencing and SetDescription to a single call each; failed
    // makes RequireOpen refuse every later call.
    bool georeferenced = false;
    bool described = false;
    bool failed = false;
    std::string noData; // as the nodata tag holds it; empty: none
    // libtiff's latest error on this file or its spools, at a fixed address
    // that outlives the handles pointing to it.
    std::unique_ptr<std::string> lastError = std::make_unique<std::string>();
    // Null until Open succeeds and again after CloseFile.
    TIFF *tiff = nullptr;
    // A cloud-optimized file: the full image's tiles and the overviews,
    // spooled until Close() assembles the file.
    std::unique_ptr<TileSpool> fullSpool;
    std::unique_ptr<OverviewPyramid> overviews;
    // Takes the rows: cuts them into tiles, for the file itself or the full
    // image's spool, or writes them as strips.
    std::unique_ptr<RowSink> tiles;

    // A writer dropped without Close leaves the file as libtiff last wrote it; errors from closing
    // are ignored here.
    ~State() { CloseFile(); }

    // Closes the file as it stands (libtiff writes out what it still holds:
    // an unfinished image stays unfinished). False when the system reports
    // that closing failed, errno telling why.
    bool CloseFile() noexcept {
        if (tiff == nullptr)
            return true;
        // The descriptor is taken before TIFFCleanup, which flushes and frees the handle without
        // closing the descriptor. Closing it here lets its result be reported.
        const int descriptor = TIFFFileno(tiff);
        TIFFCleanup(tiff);
        tiff = nullptr;
        return descriptor < 0 || ::close(descriptor) == 0;
    }

    // The file is closed before throwing, so a failed write leaves no open handle. libtiff's
    // latest message, when there is one, is appended to the reason.
    [[noreturn]] void Fail(const std::string &what) {
        failed = true;
        std::string message = path + ": " + what;
        if (!lastError->empty())
            message += " (" + *lastError + ")";
        CloseFile();
        throw Error(kErrWriteFailed, message);
    }

    // Misuse of a closed or failed writer throws std::logic_error, which is kept apart from the
    // Error thrown for write failures.
    void RequireOpen() const {
        if (tiff == nullptr || failed)
            throw std::logic_error(path + ": the GeoTIFF writer is closed");
    }

    bool RowsStarted() const { return tiles->RowsAdded() > 0; }

    // Overview layouts are computed only when overview rules are given. Their tile bytes are added
    // to the full image's, so BigTIFF is chosen from the size of the whole file.
    void Open(const GeoTiffOptions &options) {
        const std::vector<TiledImageLayout> levels =
            options.overviewRules.empty() ? std::vector<TiledImageLayout>{}
                                          : OverviewLayouts(layout);
        uint64_t tileBytes = layout.TiledBytes();
        for (const TiledImageLayout &level : levels)
            tileBytes += level.TiledBytes();
        bigTiff = NeedsBigTiff(tileBytes);
        // The GeoTIFF tags are known to libtiff only once libgeotiff has
        // registered them (once per process; later calls do nothing).
        XTIFFInitialize();
        const TiffOpenOptions tiffOptions =
            ErrorKeepingOptions(lastError.get());
        if (!tiffOptions)
            Fail("cannot allocate libtiff options");
        // Mode "w8" makes libtiff create a BigTIFF.
        tiff =
            TIFFOpenExt(path.c_str(), bigTiff ? "w8" : "w", tiffOptions.get());
        if (tiff == nullptr)
            Fail("cannot create the file");
        if (!CodecAvailable(layout.compression))
            Fail("this libtiff cannot compress with " +
                 std::string(CompressionName(layout.compression)));
        if (!ApplyLayout(tiff, layout))
            Fail("cannot set the image layout");
        try {
            // With overviews, the full image's tiles go to a spool rather than to the file, so
            // that Close can place them after the directories.
            if (!options.overviewRules.empty()) {
                fullSpool =
                    std::make_unique<TileSpool>(path, layout, lastError.get());
                overviews = std::make_unique<OverviewPyramid>(
                    path, layout, options.overviewRules, lastError.get());
            }
        } catch (const TileWriteFailure &failure) {
            Fail(failure.what());
        }
        // Strips go straight into the file. Tiles go into the spool when one exists, otherwise
        // into the file.
        if (layout.strips)
            tiles = std::make_unique<StripRowWriter>(tiff, layout.RowBytes());
        else
            tiles = std::make_unique<TileRowAssembler>(
                fullSpool ? fullSpool->Tiff() : tiff, layout.width,
                layout.height, layout.PixelBytes());
    }

    // An overview directory names its nodata value too, for readers that
    // take each level on its own.
    bool TagOverview(TIFF *out) const {
        // An empty nodata text sets nothing, so an overview then carries no nodata tag.
        return SetAsciiTag(out, kGdalNoDataTag, kNoDataName, noData);
    }

    // The spool must be finished before WriteCloudOptimized reads it. The callback gives each
    // overview directory the nodata tag.
    void AssembleCloudOptimized() {
        try {
            fullSpool->FinishWriting();
            WriteCloudOptimized(tiff, *fullSpool, overviews->Finish(),
                                [this](TIFF *out) { return TagOverview(out); });
        } catch (const TileWriteFailure &failure) {
            Fail(failure.what());
        }
    }

    // libtiff knows no RPC tag: the handle learns it before it is set.
    void WriteRpcTag(const std::vector<double> &rpc) {
        if (rpc.empty())
            return;
        // Unlike the ASCII tags, passcount is 1 here, so TIFFSetField takes the count of doubles
        // followed by the array.
        static const TIFFFieldInfo rpcField = {
            kRpcCoefficientTag,
            TIFF_VARIABLE,
            TIFF_VARIABLE,
            TIFF_DOUBLE,
            FIELD_CUSTOM,
            1,
            1,
            const_cast<char *>("RPCCoefficient")};
        if (TIFFMergeFieldInfo(tiff, &rpcField, 1) != 0 ||
            TIFFSetField(tiff, kRpcCoefficientTag, static_cast<int>(rpc.size()),
                         rpc.data()) != 1)
            Fail("cannot write the RPC tag");
    }

    void WriteAsciiTag(ttag_t tag, const char *name, const std::string &text) {
        if (!SetAsciiTag(tiff, tag, name, text))
            Fail(std::string("cannot write the ") + name + " tag");
    }

    // Every file gets RasterPixelIsArea. An EPSG code is written as either a geographic or a
    // projected system. A UTM zone is written as a WGS 84 UTM code in metres. Anything else is
    // written as WGS 84 in degrees. The && chain stops at the first key that fails, and a single
    // check after it covers them all.
    void WriteModelKeys(const ModelSystem &system) {
        std::unique_ptr<GTIF, GtifDeleter> keys(
            GTIFNewEx(tiff, IgnoreGeoTiffMessage, nullptr));
        if (!keys)
            Fail("cannot prepare the GeoTIFF keys");
        GTIF *gtif = keys.get();
        bool set = GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1,
                              RasterPixelIsArea) == 1;
        if (system.epsg.code != 0) {
            const bool geographic = system.epsg.geographic;
            set = set &&
                  GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1,
                             geographic ? ModelTypeGeographic
                                        : ModelTypeProjected) == 1 &&
                  GTIFKeySet(gtif,
                             geographic ? GeographicTypeGeoKey
                                        : ProjectedCSTypeGeoKey,
                             TYPE_SHORT, 1, system.epsg.code) == 1 &&
                  (system.epsg.name.empty() ||
                   GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0,
                              system.epsg.name.c_str()) == 1);
        } else if (system.utm) {
            // For example, zone 33 south gives 32700 + 33 = 32733.
            const int pcs =
                (system.north ? kUtmNorthBase : kUtmSouthBase) + system.zone;
            set = set &&
                  GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1,
                             ModelTypeProjected) == 1 &&
                  GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, pcs) ==
                      1 &&
                  GTIFKeySet(gtif, ProjLinearUnitsGeoKey, TYPE_SHORT, 1,
                             Linear_Meter) == 1 &&
                  GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0,
                             UtmCitation(system).c_str()) == 1;
        } else {
            set = set &&
                  GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1,
                             ModelTypeGeographic) == 1 &&
                  GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1,
                             GCS_WGS_84) == 1 &&
                  GTIFKeySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1,
                             Angular_Degree) == 1 &&
                  GTIFKeySet(gtif, GeogCitationGeoKey, TYPE_ASCII, 0,
                             "WGS 84") == 1;
        }
        if (!set || GTIFWriteKeys(gtif) != 1)
            Fail("cannot write the GeoTIFF keys");
    }

    // A north-up transform without tie points becomes a pixel scale plus one tie point. Any other
    // transform becomes a 4x4 matrix. Given tie points are appended six values each.
    void WriteModelTags(const GeoTiffGeoreferencing &geo) {
        const auto &t = geo.transform;
        std::vector<double> ties;
        bool set = true;
        if (geo.hasTransform && geo.tiePoints.empty() && IsNorthUp(geo)) {
            const double scale[3] = {t[1], -t[5], 0.0};
            // This ties pixel (0, 0) to the transform's origin. For example, the transform
            // {500000, 10, 0, 4000000, 0, -10} gives a scale of {10, 10, 0} and the tie (0, 0, 0)
            // to (500000, 4000000, 0).
            ties = {0.0, 0.0, 0.0, t[0], t[3], 0.0};
            set = TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale) == 1;
        } else if (geo.hasTransform) {
            // The matrix is row-major and maps (pixel, line, z, 1) to x = t[1]*pixel + t[2]*line +
            // t[0] and y = t[4]*pixel + t[5]*line + t[3], leaving z at 0.
            const double matrix[16] = {t[1], t[2], 0.0, t[0], t[4], t[5],
                                       0.0,  t[3], 0.0, 0.0,  0.0,  0.0,
                                       0.0,  0.0,  0.0, 1.0};
            set = TIFFSetField(tiff, TIFFTAG_GEOTRANSMATRIX, 16, matrix) == 1;
        }
        for (const TiePoint &point : geo.tiePoints)
            ties.insert(ties.end(), {point.pixel, point.line, 0.0, point.x,
                                     point.y, point.z});
        // The count passed is the number of doubles, six per tie point.
        if (set && !ties.empty())
            set = TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS,
                               static_cast<uint32_t>(ties.size()),
                               ties.data()) == 1;
        if (!set)
            Fail("cannot write the georeferencing tags");
    }
};

// An enum value outside the listed cases gives an empty name.
const char *CompressionName(GeoTiffCompression compression) {
    switch (compression) {
    case GeoTiffCompression::None:
        return "none";
    case GeoTiffCompression::Deflate:
        return "deflate";
    case GeoTiffCompression::Zstd:
        return "zstd";
    case GeoTiffCompression::Lzw:
        return "lzw";
    case GeoTiffCompression::PackBits:
        return "packbits";
    }
    return "";
}

GeoTiffWriter::GeoTiffWriter(const std::string &path, int32_t width,
                             int32_t height, int32_t channels, SampleType type,
                             GeoTiffCompression compression)
    : GeoTiffWriter(path, width, height, channels, type,
                    GeoTiffOptions{compression, {}}) {}

GeoTiffWriter::GeoTiffWriter(const std::string &path, int32_t width,
                             int32_t height, int32_t channels, SampleType type,
                             const GeoTiffOptions &options)
    : state(std::make_unique<State>()) {
    // All sizes are checked before the State opens anything, so a refused request creates no file.
    if (width < 1 || height < 1 || channels < 1)
        throw std::invalid_argument(
            path + ": a GeoTIFF needs at least one row, column and channel");
    const TiledImageLayout layout{
        width, height, channels, type, options.compression, options.strips};
    // Dividing rather than multiplying avoids overflow. For example, a pixel of 16 bytes allows at
    // most 4194304 / 16 = 262144 columns.
    if (layout.PixelBytes() > std::numeric_limits<uint16_t>::max() ||
        static_cast<size_t>(width) > kMaxRowBytes / layout.PixelBytes())
        throw std::invalid_argument(path + ": rows of " +
                                    std::to_string(width) +
                                    " pixels are too long to write");
    // Overviews take exactly one rule per channel.
    if (!options.overviewRules.empty() &&
        options.overviewRules.size() != static_cast<size_t>(channels))
        throw std::invalid_argument(
            path + ": " + std::to_string(options.overviewRules.size()) +
            " overview rules for " + std::to_string(channels) + " channel(s)");
    if (options.strips && !options.overviewRules.empty())
        throw std::invalid_argument(path +
                                    ": a file of strips has no overviews");
    // Open reads the path and layout from the State, so both must be set first.
    state->path = path;
    state->layout = layout;
    state->Open(options);
}

GeoTiffWriter::~GeoTiffWriter() = default;

size_t GeoTiffWriter::RowBytes() const { return state->layout.RowBytes(); }

// Callers learn from this how many rows fill one row of tiles; for strips, a single row does.
int32_t GeoTiffWriter::RowsPerTileRow() const {
    return state->layout.strips ? 1 : kTileSize;
}

bool GeoTiffWriter::IsBigTiff() const { return state->bigTiff; }

void GeoTiffWriter::SetGeoreferencing(const GeoTiffGeoreferencing &geo) {
    State &s = *state;
    s.RequireOpen();
    if (s.georeferenced || s.RowsStarted())
        throw std::logic_error(
            s.path + ": georeferencing is set once, before the first row");
    // With neither a text nor an EPSG code nothing is written, and georeferenced stays false, so a
    // later call may still set one.
    if (geo.geosys.empty() && geo.epsg.code == 0)
        return;
    ModelSystem system;
    // A GeoTIFF key holds a SHORT, so only EPSG codes from 1 to 32766 are accepted.
    if (geo.epsg.code == 0)
        system = ParseModelSystem(geo.geosys);
    else if (geo.epsg.code > 0 && geo.epsg.code < 32767)
        system.epsg = geo.epsg;
    else
        throw std::invalid_argument("EPSG code " +
                                    std::to_string(geo.epsg.code) +
                                    " does not fit a GeoTIFF key");
    // Every value is checked before any tag is written, so refused input leaves the directory
    // unchanged.
    CheckGeoreferencing(geo);
    s.WriteModelTags(geo);
    s.WriteRpcTag(geo.rpcCoefficients);
    s.WriteModelKeys(system);
    s.georeferenced = true;
}

void GeoTiffWriter::SetDescription(const GeoTiffDescription &description) {
    State &s = *state;
    s.RequireOpen();
    if (s.described || s.RowsStarted())
        throw std::logic_error(
            s.path + ": the description is set once, before the first row");
    // Band descriptions, when given, must match the channel count one to one.
    if (!description.bands.empty() &&
        description.bands.size() != static_cast<size_t>(s.layout.channels))
        throw std::invalid_argument(
            s.path + ": " + std::to_string(description.bands.size()) +
            " band descriptions for " + std::to_string(s.layout.channels) +
            " channel(s)");
    s.WriteAsciiTag(kGdalMetadataTag, "GDALMetadata",
                    GdalMetadataXml(description));
    // The nodata value goes into its own tag and is kept for the overview directories. The pyramid
    // receives it in parsed form.
    s.WriteAsciiTag(kGdalNoDataTag, kNoDataName, description.noData);
    s.noData = description.noData;
    if (s.overviews)
        s.overviews->SetNoData(ParseNoData(description.noData));
    s.described = true;
}

void GeoTiffWriter::WriteRows(int32_t firstRow, int32_t rowCount,
                              const void *data) {
    State &s = *state;
    s.RequireOpen();
    const int32_t expected = s.tiles->RowsAdded();
    // Rows must continue exactly where the last call stopped. Comparing with height - firstRow
    // avoids overflowing firstRow + rowCount. A count of zero is accepted with null data.
    if (firstRow != expected || rowCount < 0 ||
        rowCount > s.layout.height - firstRow ||
        (rowCount > 0 && data == nullptr))
        throw std::invalid_argument(
            s.path + ": rows " + std::to_string(firstRow) + " + " +
            std::to_string(rowCount) + " do not continue at row " +
            std::to_string(expected) + " of " +
            std::to_string(s.layout.height));
    const auto *rows = static_cast<const unsigned char *>(data);
    try {
        // The same rows go both to the row sink and to the overview pyramid.
        s.tiles->Add(rows, rowCount);
        if (s.overviews)
            s.overviews->Add(rows, rowCount);
    } catch (const TileWriteFailure &failure) {
        s.Fail(failure.what());
    }
}

void GeoTiffWriter::Close() {
    State &s = *state;
    s.RequireOpen();
    // An incomplete image is never closed as finished; Fail closes the file as it stands.
    if (s.tiles->RowsAdded() != s.layout.height)
        s.Fail("only " + std::to_string(s.tiles->RowsAdded()) + " of " +
               std::to_string(s.layout.height) + " rows were written");
    if (s.fullSpool)
        s.AssembleCloudOptimized();
    // An error libtiff reported on this file or its spools fails the close even when the flush
    // itself succeeded.
    if (TIFFFlush(s.tiff) != 1 || !s.lastError->empty())
        s.Fail("cannot write the image directory");
    // After a successful close, tiff is null, so later calls throw std::logic_error.
    if (!s.CloseFile())
        throw Error(kErrWriteFailed, s.path + ": cannot close the file (" +
                                         std::strerror(errno) + ")");
}

} // namespace host
