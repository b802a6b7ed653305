/*
 * Serves raster requests on FILE*-typed handles that live in the handle registry. VXBOpen sends
 * files with a TIFF signature to the built-in GeoTIFF reader and every other name to the active
 * driver's OpenDataset. That driver is expected to make its handle with fpAlloc and declare the
 * layout with RawDefine. Each service first finds the handle, then takes one of two paths: a
 * handle with an image is answered by GeoTiffImage, and a driver dataset is checked and then
 * forwarded to the matching entry of the driver table. A driver table entry that is null is
 * skipped without an error. VXBClose gives the driver its close call first and then removes the
 * handle from the registry.
 */
#include "host/raster/RasterServices.hpp"

#include "host/core/ErrorReports.hpp"
#include "host/raster/DriverRegistry.hpp"
#include "host/raster/RasterHandle.hpp"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

using host::RasterHandle;

namespace {

// Error codes of the raster services.
constexpr int32_t kErrInvalidHandle = 2;
constexpr int32_t kErrReadOnly = 4;
constexpr int32_t kErrBadRequest = 5;
// Reported for any segment number other than 1 on a GeoTIFF handle, which has only segment 1 of
// each kind.
constexpr int32_t kErrInvalidSegment = 11;

// The lookup used by every service that needs a live handle. An address not in the registry is
// reported with kErrInvalidHandle.
RasterHandle &RequireHandle(FILE *fp) {
    RasterHandle *handle = host::LookupHandle(fp);
    if (handle == nullptr)
        IMPError(kErrInvalidHandle, host::kError, "invalid raster handle %p",
                 static_cast<void *>(fp));
    return *handle;
}

// Mode 0 is a read. Any other mode is reported as kErrReadOnly, naming the handle.
void RequireReadMode(int32_t mode, const RasterHandle &handle) {
    if (mode != 0)
        IMPError(kErrReadOnly, host::kError, "%s is open for reading only",
                 handle.name.c_str());
}

// The table of the currently loaded driver. It is reported with kErrInvalidHandle when no driver
// is loaded.
const DriverTable &RequireDriver() {
    const DriverTable *table = host::ActiveDriver();
    if (table == nullptr)
        IMPError(kErrInvalidHandle, host::kError, "no raster driver loaded");
    return *table;
}

bool IsDriverDataset(const RasterHandle &handle) {
    return handle.kind == RasterHandle::Kind::DriverDataset;
}

// A driver's answers can only be trusted for requests that fit the raster it
// declared, so the host checks windows and channels before passing them on.
void CheckDatasetWindow(const RasterHandle &handle, int32_t xoff, int32_t yoff,
                        int32_t xsize, int32_t ysize, const void *dst,
                        int32_t dstx, int32_t dsty, int32_t nchan,
                        const int32_t *chanlist) {
    const char *name = handle.name.c_str();
    if (dst == nullptr || chanlist == nullptr)
        IMPError(kErrBadRequest, host::kError, "%s: no buffer or channel list",
                 name);
    // A zero or negative size on either side is rejected. For example, a dstx of 0 is refused even
    // when the source window is valid.
    if (xsize <= 0 || ysize <= 0 || dstx <= 0 || dsty <= 0 || nchan <= 0)
        IMPError(kErrBadRequest, host::kError,
                 "%s: window %dx%d to %dx%d with %d channels is empty", name,
                 xsize, ysize, dstx, dsty, nchan);
    // The sums are widened to 64 bits so that a large xoff plus xsize cannot wrap. With width 100,
    // xoff 80 and xsize 20 pass (80 + 20 = 100), while xoff 90 and xsize 20 are rejected (110 >
    // 100). A dataset with no RawDefine has width 0, so every window is rejected.
    if (xoff < 0 || yoff < 0 ||
        static_cast<int64_t>(xoff) + xsize > handle.width ||
        static_cast<int64_t>(yoff) + ysize > handle.height)
        IMPError(kErrBadRequest, host::kError,
                 "%s: window %d,%d %dx%d is outside the %dx%d raster", name,
                 xoff, yoff, xsize, ysize, handle.width, handle.height);
    // Channel numbers are 1-based. With 4 declared channels, numbers 0 and 5 are rejected.
    for (int32_t c = 0; c < nchan; ++c)
        if (chanlist[c] < 1 || chanlist[c] > handle.channels)
            IMPError(kErrBadRequest, host::kError,
                     "%s: channel %d does not exist (%d channels)", name,
                     chanlist[c], handle.channels);
}

host::WindowRequest MakeWindow(int32_t xoff, int32_t yoff, int32_t xsize,
                               int32_t ysize, int32_t dstx, int32_t dsty) {
    return host::WindowRequest{xoff, yoff, xsize, ysize, dstx, dsty};
}

// A non-positive count or a null list gives an empty vector, so the image read decides how to
// handle it.
std::vector<int32_t> ChannelVector(int32_t nchan, const int32_t *chanlist) {
    if (nchan <= 0 || chanlist == nullptr)
        return {};
    return std::vector<int32_t>(chanlist, chanlist + nchan);
}

enum class PathKind { Missing, RegularFile, Other };

// Any stat failure counts as Missing, not only a path that does not exist, so such names go on to
// the driver.
PathKind KindOfPath(const char *name) {
    struct stat info {};
    if (stat(name, &info) != 0)
        return PathKind::Missing;
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// The handle is registered only after GeoTiffImage::Open succeeds. If Open throws, the unique_ptr
// frees the partly built handle, and the error's code and text become a warning.
FILE *OpenGeoTiff(const char *name) {
    try {
        auto handle = std::make_unique<RasterHandle>();
        handle->kind = RasterHandle::Kind::GeoTiff;
        handle->name = name;
        handle->image = host::GeoTiffImage::Open(name);
        return host::RegisterHandle(std::move(handle));
    } catch (const host::ReportedError &error) {
        IMPError(error.code, host::kWarning, "cannot open %s: %s", name,
                 error.what());
        return nullptr;
    }
}

// Both the driver and its OpenDataset entry must be present. A null return from the driver is
// reported as an unrecognised dataset.
FILE *OpenWithDriver(const char *name, const char *access) {
    const DriverTable *table = host::ActiveDriver();
    if (table == nullptr || table->OpenDataset == nullptr) {
        IMPError(kErrInvalidHandle, host::kWarning,
                 "cannot open %s: no raster driver loaded", name);
        return nullptr;
    }
    FILE *fp = table->OpenDataset(name, access);
    if (fp == nullptr)
        IMPError(kErrBadRequest, host::kWarning,
                 "cannot open %s: not a dataset the driver recognises", name);
    return fp;
}

// Step is the ceiling of n / kMaxGcpSegmentPoints, and at least 1. With n = 600 the step is 3, so
// indices 0, 3, …, 597 give 200 points. With n = 257 the step is 2, giving 129 points. With n = 0
// the loop does not run and count is 0.
void ThinTiePointsIntoGcps(const host::GeoTiffImage &image, int32_t *count,
                           int32_t *ids, double *pixels, double *lines,
                           double *pixelHeights, double *xs, double *ys,
                           double *zs) {
    const std::vector<host::TiePoint> &points = image.TiePoints();
    const size_t n = points.size();
    const size_t step = std::max<size_t>(1, (n + kMaxGcpSegmentPoints - 1) /
                                                kMaxGcpSegmentPoints);
    int32_t written = 0;
    // Because the step is rounded up, the stride alone keeps the output at or under the cap. For
    // example, n = 512 with step 2 gives exactly 256 points. Ids are 1-based in output order.
    for (size_t i = 0; i < n && written < kMaxGcpSegmentPoints; i += step) {
        ids[written] = written + 1;
        pixels[written] = points[i].pixel;
        lines[written] = points[i].line;
        pixelHeights[written] = 0.0;
        xs[written] = points[i].x;
        ys[written] = points[i].y;
        zs[written] = points[i].z;
        ++written;
    }
    *count = written;
}

// Copies at most size - 1 characters and always writes the terminator at size - 1, so size must be
// at least 1. A shorter text is zero-padded by strncpy.
void CopyText(char *dst, const std::string &text, size_t size) {
    std::strncpy(dst, text.c_str(), size - 1);
    dst[size - 1] = '\0';
}

} // namespace

// The kind and reserved arguments are ignored, and a null name becomes an empty name. The layout
// stays undefined until RawDefine is called.
FILE *fpAlloc(const char *name, int32_t, void *) {
    auto handle = std::make_unique<RasterHandle>();
    handle->kind = RasterHandle::Kind::DriverDataset;
    handle->name = name ? name : "";
    return host::RegisterHandle(std::move(handle));
}

// The object that comes back is discarded, which destroys it. An address that is not registered is
// ignored.
void fpDealloc(FILE *fp) { host::UnregisterHandle(fp); }

const char *fp2filename(FILE *fp) {
    RasterHandle *handle = host::LookupHandle(fp);
    return handle ? handle->name.c_str() : nullptr;
}

// Overwrites any earlier layout and does no range checks. These values become the bounds that
// CheckDatasetWindow enforces and that the VXBChan size queries return.
void RawDefine(FILE *fp, int32_t width, int32_t height, int32_t channels,
               int32_t typeCode, int32_t, int32_t) {
    RasterHandle &handle = RequireHandle(fp);
    handle.defined = true;
    handle.width = width;
    handle.height = height;
    handle.channels = channels;
    handle.typeCode = typeCode;
}

// Only the layout is reset. The handle stays registered until fpDealloc or VXBClose is called.
void RawClose(FILE *fp) {
    if (RasterHandle *handle = host::LookupHandle(fp)) {
        handle->defined = false;
        handle->width = handle->height = handle->channels = 0;
        handle->typeCode = 0;
    }
}

// A handle without RawDefine answers zeros, the same as an unknown handle.
void RawSizeInfo(FILE *fp, int32_t *width, int32_t *height, int32_t *channels) {
    RasterHandle *handle = host::LookupHandle(fp);
    bool known = handle != nullptr && handle->defined;
    if (width)
        *width = known ? handle->width : 0;
    if (height)
        *height = known ? handle->height : 0;
    if (channels)
        *channels = known ? handle->channels : 0;
}

// Every channel in range shares the single typeCode.
int32_t RawChanType(FILE *fp, int32_t channel) {
    RasterHandle *handle = host::LookupHandle(fp);
    if (handle == nullptr || !handle->defined || channel < 1 ||
        channel > handle->channels)
        return 0;
    return handle->typeCode;
}

FILE *VXBOpen(const char *name, const char *access) {
    if (name == nullptr || *name == '\0') {
        IMPError(kErrBadRequest, host::kWarning, "cannot open an empty name");
        return nullptr;
    }
    // strcasecmp accepts "r" and "R". Any other text, such as "rb" or "w", is refused.
    if (access == nullptr || strcasecmp(access, "r") != 0) {
        IMPError(kErrReadOnly, host::kWarning,
                 "cannot open %s: access \"%s\" is not supported (read only)",
                 name, access ? access : "");
        return nullptr;
    }
    // A path that exists but is not a regular file, such as a directory, is refused without being
    // opened. A regular file without a TIFF signature falls through to the driver.
    switch (KindOfPath(name)) {
    case PathKind::Other:
        IMPError(kErrBadRequest, host::kWarning,
                 "cannot open %s: not a regular file", name);
        return nullptr;
    case PathKind::RegularFile:
        if (host::HasTiffSignature(name))
            return OpenGeoTiff(name);
        break;
    case PathKind::Missing:
        break; // a dataset name with a calibration choice or a URI
    }
    return OpenWithDriver(name, access);
}

// The driver's CloseDataset runs while the handle is still registered, so the driver can still
// look it up. If the driver already called fpDealloc, the later UnregisterHandle finds nothing and
// does nothing.
void VXBClose(FILE *fp) {
    RasterHandle *handle = host::LookupHandle(fp);
    if (handle == nullptr)
        return;
    if (IsDriverDataset(*handle)) {
        const DriverTable *table = host::ActiveDriver();
        if (table != nullptr && table->CloseDataset != nullptr)
            table->CloseDataset(fp);
    }
    // Whatever the driver did not release is released here.
    host::UnregisterHandle(fp);
}

// For driver datasets these size queries return the RawDefine values, which are 0 until RawDefine
// is called.
int32_t VXBChanXSize(FILE *fp) {
    RasterHandle &handle = RequireHandle(fp);
    return handle.image ? handle.image->Width() : handle.width;
}

int32_t VXBChanYSize(FILE *fp) {
    RasterHandle &handle = RequireHandle(fp);
    return handle.image ? handle.image->Height() : handle.height;
}

int32_t VXBChanCount(FILE *fp) {
    RasterHandle &handle = RequireHandle(fp);
    return handle.image ? handle.image->ChannelCount() : handle.channels;
}

// A driver dataset is answered by RawChanType. An image has a single type for all its channels,
// and 0 for numbers outside 1 to ChannelCount.
int32_t VXBChanType(FILE *fp, int32_t channel) {
    RasterHandle &handle = RequireHandle(fp);
    if (!handle.image)
        return RawChanType(fp, channel);
    if (channel < 1 || channel > handle.image->ChannelCount())
        return 0;
    return handle.image->ChannelType();
}

// Uses LookupHandle rather than RequireHandle, so an unknown handle gives false and zeros instead
// of an error report.
bool VXBSampleLayout(FILE *fp, int32_t *sampleFormat, int32_t *bitsPerSample,
                     int32_t *samplesPerPixel) {
    const RasterHandle *handle = host::LookupHandle(fp);
    const bool known = handle != nullptr && handle->image != nullptr;
    const host::StoredSamples layout =
        known ? handle->image->Samples() : host::StoredSamples{0, 0, 0};
    if (sampleFormat)
        *sampleFormat = layout.sampleFormat;
    if (bitsPerSample)
        *bitsPerSample = layout.bitsPerSample;
    if (samplesPerPixel)
        *samplesPerPixel = layout.samplesPerPixel;
    return known;
}

namespace {

// One channel read of either sample type: an image of the built-in reader
// answers it itself, a driver dataset through the driver's read of that
// type.
template <typename Sample, typename ImageRead, typename DriverRead>
void ChannelIO(FILE *fp, int32_t mode, int32_t xoff, int32_t yoff,
               int32_t xsize, int32_t ysize, Sample *dst, int32_t dstx,
               int32_t dsty, int32_t nchan, const int32_t *chanlist,
               ImageRead imageRead, DriverRead driverRead) {
    // Mode is checked before either path. For an image, the window is checked before ChannelVector
    // copies chanlist. For a driver dataset, CheckDatasetWindow checks against the RawDefine
    // layout.
    RasterHandle &handle = RequireHandle(fp);
    RequireReadMode(mode, handle);
    if (handle.image) {
        const host::WindowRequest window =
            MakeWindow(xoff, yoff, xsize, ysize, dstx, dsty);
        handle.image->CheckWindow(window); // before the channel list is copied
        ((*handle.image).*imageRead)(window, ChannelVector(nchan, chanlist),
                                     dst);
        return;
    }
    CheckDatasetWindow(handle, xoff, yoff, xsize, ysize, dst, dstx, dsty, nchan,
                       chanlist);
    // The pointer to member selects the driver's integer or real read. If that entry is missing,
    // nothing is written and no error is reported.
    const auto read = RequireDriver().*driverRead;
    if (read != nullptr)
        read(fp, mode, xoff, yoff, xsize, ysize, dst, dstx, dsty, nchan,
             chanlist);
}

} // namespace

// Instantiates ChannelIO with the image's ReadInt32 and the driver's IntegerChannelRead.
void VXBInt32ChanIO(FILE *fp, int32_t mode, int32_t xoff, int32_t yoff,
                    int32_t xsize, int32_t ysize, int32_t *dst, int32_t dstx,
                    int32_t dsty, int32_t nchan, const int32_t *chanlist) {
    ChannelIO(fp, mode, xoff, yoff, xsize, ysize, dst, dstx, dsty, nchan,
              chanlist, &host::GeoTiffImage::ReadInt32,
              &DriverTable::IntegerChannelRead);
}

void VXBReal32ChanIO(FILE *fp, int32_t mode, int32_t xoff, int32_t yoff,
                     int32_t xsize, int32_t ysize, float *dst, int32_t dstx,
                     int32_t dsty, int32_t nchan, const int32_t *chanlist) {
    ChannelIO(fp, mode, xoff, yoff, xsize, ysize, dst, dstx, dsty, nchan,
              chanlist, &host::GeoTiffImage::ReadReal32,
              &DriverTable::RealChannelRead);
}

// For a GeoTIFF, or a driver with no ReadMetadata, the caller's list comes back unchanged.
char **VXBMetaDataIO(FILE *fp, int32_t mode, int32_t objectType,
                     int32_t objectNumber, char **list) {
    RasterHandle &handle = RequireHandle(fp);
    RequireReadMode(mode, handle);
    if (!IsDriverDataset(handle))
        return list; // the built-in reader keeps no metadata lists
    const DriverTable &table = RequireDriver();
    if (table.ReadMetadata == nullptr)
        return list;
    return table.ReadMetadata(fp, mode, objectType, objectNumber, list);
}

// The image path copies the image's projection and returns its DecodeGeosys code. A driver without
// ReadProjection gets a record from InitProjInfo(record, 0), and its code is returned the same
// way.
int32_t VXBProjectionIO(FILE *fp, int32_t mode, ProjInfo_t *record) {
    RasterHandle &handle = RequireHandle(fp);
    RequireReadMode(mode, handle);
    if (record == nullptr)
        IMPError(kErrBadRequest, host::kError, "%s: no projection record",
                 handle.name.c_str());
    if (handle.image) {
        *record = handle.image->Projection();
        return DecodeGeosys(record->geosys, nullptr);
    }
    const DriverTable &table = RequireDriver();
    if (table.ReadProjection == nullptr) {
        InitProjInfo(record, 0);
        return DecodeGeosys(record->geosys, nullptr);
    }
    return table.ReadProjection(fp, mode, record);
}

void VXBGcpIO(FILE *fp, int32_t mode, int32_t segment, int32_t, int32_t *count,
              char *pixelUnits, char *groundGeosys, char *elevationUnits,
              char *groundUnits, int32_t *ids, double *pixels, double *lines,
              double *pixelHeights, double *xs, double *ys, double *zs) {
    RasterHandle &handle = RequireHandle(fp);
    RequireReadMode(mode, handle);
    // A driver dataset receives every argument unchecked, including the segment number and the
    // output pointers. Only mode has been checked at this point.
    if (IsDriverDataset(handle)) {
        const DriverTable &table = RequireDriver();
        if (table.ReadGcpSegment != nullptr)
            table.ReadGcpSegment(fp, mode, segment, count, pixelUnits,
                                 groundGeosys, elevationUnits, groundUnits, ids,
                                 pixels, lines, pixelHeights, xs, ys, zs);
        return;
    }
    if (segment != 1)
        IMPError(kErrInvalidSegment, host::kError, "invalid segment number");
    if (count == nullptr || pixelUnits == nullptr || groundGeosys == nullptr ||
        elevationUnits == nullptr || groundUnits == nullptr || ids == nullptr ||
        pixels == nullptr || lines == nullptr || pixelHeights == nullptr ||
        xs == nullptr || ys == nullptr || zs == nullptr)
        IMPError(kErrBadRequest, host::kError, "%s: missing GCP output",
                 handle.name.c_str());
    ThinTiePointsIntoGcps(*handle.image, count, ids, pixels, lines,
                          pixelHeights, xs, ys, zs);
    // The buffer holds the decoded tie point coordinate system, which is later copied with the
    // same kGeosysTextSize bound.
    char geosys[kGeosysTextSize];
    DecodeGeosys(handle.image->TiePointGeosys().c_str(), geosys);
    // "PIXEL" and "METER" each take exactly 6 bytes with the terminator, matching the 6-byte text
    // buffers.
    CopyText(pixelUnits, "PIXEL", 6);
    CopyText(groundGeosys, geosys, kGeosysTextSize);
    CopyText(elevationUnits, "METER", 6);
    CopyText(groundUnits, "METER", 6);
}

// No mode argument is taken here. The GeoTIFF answer is the RPC block size cast to int32_t.
int32_t VXBGetBinaryLength(FILE *fp, int32_t segment) {
    RasterHandle &handle = RequireHandle(fp);
    if (IsDriverDataset(handle)) {
        const DriverTable &table = RequireDriver();
        return table.BinarySegmentLength != nullptr
                   ? table.BinarySegmentLength(fp, segment)
                   : 0;
    }
    if (segment != 1)
        IMPError(kErrInvalidSegment, host::kError, "invalid segment number");
    return static_cast<int32_t>(handle.image->RpcBlock().size());
}

void VXBBinaryIO(FILE *fp, int32_t mode, int32_t segment, int32_t offset,
                 int32_t length, unsigned char *buffer) {
    RasterHandle &handle = RequireHandle(fp);
    // For a driver dataset, mode is passed on to the driver without the read-only check. That
    // check applies only on the GeoTIFF path below.
    if (IsDriverDataset(handle)) {
        const DriverTable &table = RequireDriver();
        if (table.ReadBinarySegment != nullptr)
            table.ReadBinarySegment(fp, mode, segment, offset, length, buffer);
        return;
    }
    RequireReadMode(mode, handle);
    if (segment != 1)
        IMPError(kErrInvalidSegment, host::kError, "invalid segment number");
    const std::vector<unsigned char> &block = handle.image->RpcBlock();
    // Negative values are rejected before the casts, and the sum is taken in size_t so it cannot
    // wrap. For example, offset 10 and length 20 on a 25-byte block give 30 > 25, so the request
    // is rejected.
    if (buffer == nullptr || offset < 0 || length < 0 ||
        static_cast<size_t>(offset) + static_cast<size_t>(length) >
            block.size())
        IMPError(kErrBadRequest, host::kError,
                 "%s: bytes %d to %d are outside binary segment 1 (%zu bytes)",
                 handle.name.c_str(), offset, offset + length, block.size());
    std::copy_n(block.begin() + offset, length, buffer);
}
