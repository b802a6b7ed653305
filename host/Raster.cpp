/*
 * Wraps a host raster handle in host::Raster, a move-only owner whose accessors forward either to
 * the host's VXB raster services or, for a dataset opened by the loaded driver, to the operations
 * in that driver's table. Every host or driver call runs inside Guarded, so the application sees
 * host::Error whether the host reported a problem or the driver threw. Reads check the window
 * against the raster and size the buffer before the host sees the request. The ...Into variants
 * require the caller's buffer to hold the whole read. Driver-only queries give empty results when
 * the handle is not a driver dataset or the table lacks the operation, but Orbit throws instead.
 * OpenRaster clears the warning log first, so a failed open can report the latest warning as its
 * message.
 */
#include "host/Raster.hpp"
#include "host/core/HostMemory.hpp"

#include "host/core/ErrorReports.hpp"
#include "host/core/Exception.hpp"
#include "host/core/StringLists.hpp"
#include "host/fileio/DataSourceFactory.hpp"
#include "host/fileio/File.hpp"
#include "host/fileio/URI.hpp"
#include "host/raster/DriverRegistry.hpp"
#include "host/raster/RasterHandle.hpp"
#include "host/raster/RasterServices.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace host {
namespace {

using ListKeeper = HostList;

// Code that Orbit throws when there is no orbit segment; HasOrbit reads this code as a plain "no"
// rather than a failure.
constexpr int32_t kErrNoOrbit = 23;
// A request the host's raster services refuse (their code for it).
constexpr int32_t kErrBadRequest = 5;
// Long enough for nearly every line of a product description; a longer line
// is read again into a larger buffer.
constexpr int32_t kTextLineSize = 1 << 16;
// Description buffers of the driver operations hold 80 characters and a zero.
constexpr size_t kDescriptionSize = 81;

// Runs a host call and turns the host's reports and the driver's exceptions
// into host::Error for the application.
template <typename Call> auto Guarded(Call &&call) -> decltype(call()) {
    // The return type follows the call, so the same wrapper serves void calls and calls that
    // return a value. Only ReportedError and orv::Exception are translated; any other exception
    // passes through unchanged.
    try {
        return call();
    } catch (const ReportedError &error) {
        throw Error(error.code, error.what());
    } catch (const orv::Exception &error) {
        throw Error(error.Number(), error.what());
    }
}

// Copies a null-terminated list of C strings, and a null list gives an empty vector. The list is
// not freed here: callers keep it in a ListKeeper.
std::vector<std::string> ListTexts(char *const *list) {
    std::vector<std::string> texts;
    for (char *const *entry = list; entry && *entry; ++entry)
        texts.emplace_back(*entry);
    return texts;
}

// Gives the active driver's table only for a handle registered as a driver dataset. Any other
// handle gets null, which the driver-only queries below treat as nothing to report.
const DriverTable *DriverFor(FILE *handle) {
    RasterHandle *object = LookupHandle(handle);
    if (object == nullptr || object->kind != RasterHandle::Kind::DriverDataset)
        return nullptr;
    return ActiveDriver();
}

// The product description path behind a dataset name in either form.
std::string DescriptionPath(const std::string &name) {
    using namespace orv::core::fileio;
    // The factory chooses the source kind from the name. A URI form such as
    // "folder/product.xml?c=sigma" is turned into a File to reach the path, and any other source
    // is taken to be a File already.
    std::unique_ptr<DataSource> source =
        DataSourceFactory::GetInstance()->Create(name);
    if (auto *uri = dynamic_cast<URI *>(source.get()))
        return File(*uri).GetNormalizedName();
    return static_cast<File &>(*source).GetNormalizedName();
}

// Zero when a buffer side or the channel count is not positive, so a refused request allocates
// nothing and the host reports the refusal itself. The product is formed in size_t, so large sides
// do not overflow int32. For example, 4 x 4 with 2 complex channels gives 4*4*2*2 = 64 floats.
template <typename Sample>
size_t BufferSize(int32_t width, int32_t height, size_t channels,
                  size_t samplesPerValue) {
    if (width <= 0 || height <= 0 || channels == 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * channels *
           samplesPerValue;
}

// A real read gives two floats, in-phase and quadrature, for every sample
// of a complex channel, integer or float.
bool IsComplex(int32_t typeCode) {
    return typeCode == kChanComplexFloat32 || typeCode == kChanComplexInt16;
}

// Floats a real read writes: two per sample when any channel is complex, so
// that the buffer holds the read whatever the mix of channels. Zero for a
// request the host refuses, which then reports why.
size_t RealValueCount(const Raster &raster, int32_t bufferWidth,
                      int32_t bufferHeight,
                      const std::vector<int32_t> &channels) {
    // One complex channel doubles the count for all channels. For example, channels {1, 2} with
    // only channel 2 complex, on a 3 x 3 grid, give 3*3*2*2 = 36 floats.
    bool complex = false;
    for (int32_t channel : channels)
        complex = complex || IsComplex(raster.ChannelType(channel));
    return BufferSize<float>(bufferWidth, bufferHeight, channels.size(),
                             complex ? 2 : 1);
}

// A caller's buffer must hold the whole read: the host writes all of it.
void RequireRoom(size_t needed, size_t count) {
    // ReadInt32 and ReadReal32 pass exactly the needed count, so only callers of the ...Into
    // variants can fail here.
    if (count < needed)
        throw Error(kErrBadRequest, "a read of " + std::to_string(needed) +
                                        " values into a buffer of " +
                                        std::to_string(count));
}

// The buffer of a read is allocated before the host sees the request, so
// a window outside the raster is refused here, before it costs memory.
void RequireWindowWithin(const Raster &raster, const Window &window) {
    // The test compares width with width - x instead of x + width with width, so a large window
    // cannot overflow int32. For example, on an 8 x 6 raster a window at x=4 that is 5 wide fails
    // because 5 > 8-4.
    const int32_t width = raster.Width();
    const int32_t height = raster.Height();
    if (window.x < 0 || window.y < 0 || window.width < 1 || window.height < 1 ||
        window.width > width - window.x || window.height > height - window.y)
        throw Error(kErrBadRequest,
                    raster.Name() + ": window " + std::to_string(window.x) +
                        "," + std::to_string(window.y) + " " +
                        std::to_string(window.width) + "x" +
                        std::to_string(window.height) + " is outside the " +
                        std::to_string(width) + "x" + std::to_string(height) +
                        " raster");
}

} // namespace

Raster::Raster(FILE *handleIn) : handle(handleIn) {}

Raster::~Raster() { Close(); }

// The source is left with a null handle, so its destructor and Close do nothing.
Raster::Raster(Raster &&other) noexcept : handle(other.handle) {
    other.handle = nullptr;
}

// The current handle is closed before the other one is taken, and self-assignment is skipped so
// that an object never closes its own handle.
Raster &Raster::operator=(Raster &&other) noexcept {
    if (this != &other) {
        Close();
        handle = other.handle;
        other.handle = nullptr;
    }
    return *this;
}

void Raster::Close() noexcept {
    if (handle == nullptr)
        return;
    // The handle is nulled on both paths, so a second Close or the destructor after a failed close
    // does nothing.
    try {
        VXBClose(handle);
    } catch (...) {
        // A failing close must not escape a destructor; the handle is gone
        // from the registry either way.
        UnregisterHandle(handle);
    }
    handle = nullptr;
}

std::string Raster::Name() const {
    // A handle the host knows no name for gives an empty string.
    const char *name = fp2filename(handle);
    return name ? name : "";
}

bool Raster::IsDriverDataset() const { return DriverFor(handle) != nullptr; }

int32_t Raster::Width() const {
    return Guarded([&] { return VXBChanXSize(handle); });
}

int32_t Raster::Height() const {
    return Guarded([&] { return VXBChanYSize(handle); });
}

int32_t Raster::ChannelCount() const {
    return Guarded([&] { return VXBChanCount(handle); });
}

int32_t Raster::ChannelType(int32_t channel) const {
    return Guarded([&] { return VXBChanType(handle, channel); });
}

std::vector<int32_t>
Raster::ReadInt32(const Window &window, int32_t bufferWidth,
                  int32_t bufferHeight,
                  const std::vector<int32_t> &channels) const {
    // The window is checked first, but the buffer is sized from the buffer grid and not from the
    // window, so a decimated read of a large window still gets a small buffer.
    RequireWindowWithin(*this, window);
    std::vector<int32_t> buffer(
        BufferSize<int32_t>(bufferWidth, bufferHeight, channels.size(), 1));
    ReadInt32Into(window, bufferWidth, bufferHeight, channels, buffer.data(),
                  buffer.size());
    return buffer;
}

std::vector<float>
Raster::ReadReal32(const Window &window, int32_t bufferWidth,
                   int32_t bufferHeight,
                   const std::vector<int32_t> &channels) const {
    RequireWindowWithin(*this, window);
    std::vector<float> buffer(
        RealValueCount(*this, bufferWidth, bufferHeight, channels));
    ReadReal32Into(window, bufferWidth, bufferHeight, channels, buffer.data(),
                   buffer.size());
    return buffer;
}

void Raster::ReadInt32Into(const Window &window, int32_t bufferWidth,
                           int32_t bufferHeight,
                           const std::vector<int32_t> &channels, int32_t *dst,
                           size_t count) const {
    const size_t needed =
        BufferSize<int32_t>(bufferWidth, bufferHeight, channels.size(), 1);
    RequireRoom(needed, count);
    Guarded([&] {
        // When nothing is needed, null is passed instead of a pointer into an empty vector, and
        // the host is left to refuse the request and report why.
        VXBInt32ChanIO(handle, 0, window.x, window.y, window.width,
                       window.height, needed == 0 ? nullptr : dst, bufferWidth,
                       bufferHeight, static_cast<int32_t>(channels.size()),
                       channels.data());
    });
}

void Raster::ReadReal32Into(const Window &window, int32_t bufferWidth,
                            int32_t bufferHeight,
                            const std::vector<int32_t> &channels, float *dst,
                            size_t count) const {
    const size_t needed =
        RealValueCount(*this, bufferWidth, bufferHeight, channels);
    RequireRoom(needed, count);
    Guarded([&] {
        // Same as the integer read, except that the count includes the doubling for complex
        // channels.
        VXBReal32ChanIO(handle, 0, window.x, window.y, window.width,
                        window.height, needed == 0 ? nullptr : dst, bufferWidth,
                        bufferHeight, static_cast<int32_t>(channels.size()),
                        channels.data());
    });
}

Entries Raster::Metadata(int32_t objectType, int32_t objectNumber) const {
    return Guarded([&] {
        // The host's list is freed when the keeper leaves scope, after SplitEntries has copied its
        // entries into strings.
        ListKeeper list(
            VXBMetaDataIO(handle, 0, objectType, objectNumber, nullptr));
        return SplitEntries(list.get());
    });
}

ProjInfo_t Raster::Projection() const {
    ProjInfo_t record;
    InitProjInfo(&record, 0);
    // The host's return value is not used; failure shows only as an exception, and otherwise the
    // record keeps what InitProjInfo set plus what the host wrote.
    Guarded([&] { return VXBProjectionIO(handle, 0, &record); });
    return record;
}

int32_t Raster::ProjectionCode() const {
    ProjInfo_t record = Projection();
    return DecodeGeosys(record.geosys, nullptr);
}

GcpSet Raster::GroundControlPoints() const {
    std::array<int32_t, kMaxGcpSegmentPoints> ids{};
    std::array<double, kMaxGcpSegmentPoints> pixels{}, lines{}, heights{}, xs{},
        ys{}, zs{};
    // The unit buffers are zero-filled, so they are valid empty strings even if the host writes
    // nothing to them.
    char pixelUnits[kDescriptionSize] = {}, geosys[kDescriptionSize] = {},
         elevationUnits[kDescriptionSize] = {},
         groundUnits[kDescriptionSize] = {};
    int32_t count = 0;
    Guarded([&] {
        VXBGcpIO(handle, 0, 1, 1, &count, pixelUnits, geosys, elevationUnits,
                 groundUnits, ids.data(), pixels.data(), lines.data(),
                 heights.data(), xs.data(), ys.data(), zs.data());
    });
    GcpSet set{pixelUnits, geosys, elevationUnits, groundUnits, {}};
    // The host's count is clamped to the fixed arrays. A count of -1 gives no points, and a count
    // above kMaxGcpSegmentPoints is cut to that many.
    count =
        std::min<int32_t>(std::max<int32_t>(count, 0), kMaxGcpSegmentPoints);
    for (int32_t i = 0; i < count; ++i)
        set.points.push_back(
            {ids[i], pixels[i], lines[i], xs[i], ys[i], zs[i]});
    return set;
}

std::vector<Segment> Raster::Segments() const {
    std::vector<Segment> segments;
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->FindSegment == nullptr)
        return segments;
    Guarded([&] {
        // Each known type is asked for its first segment (previous 0), and a number below 1 means
        // the type is absent. Only one segment per type is listed.
        for (int32_t type : kSegmentTypes) {
            int32_t number = table->FindSegment(handle, type, 0);
            if (number < 1)
                continue;
            char description[kDescriptionSize] = {};
            if (table->DescribeObject != nullptr)
                table->DescribeObject(handle, 0, type, number, description);
            segments.push_back({type, number, description});
        }
    });
    return segments;
}

std::string Raster::ObjectName() const {
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->DescribeObject == nullptr)
        return "";
    char text[kDescriptionSize] = {};
    // Asks for the description of object type 1, number 0.
    Guarded([&] { table->DescribeObject(handle, 0, 1, 0, text); });
    return text;
}

std::string Raster::ChannelDescription(int32_t channel) const {
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->DescribeChannel == nullptr)
        return "";
    char text[kDescriptionSize] = {};
    Guarded([&] { table->DescribeChannel(handle, 0, channel, text); });
    return text;
}

std::vector<std::string> Raster::TextLines() const {
    std::vector<std::string> lines;
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->OpenTextSegment == nullptr ||
        table->ReadTextLine == nullptr)
        return lines;
    Guarded([&] {
        TextCursor cursor{};
        table->OpenTextSegment(handle, &cursor, "r", 0);
        // The loop starts with a 65536-byte buffer. A line of 70000 characters comes back as 65535
        // characters and a zero, so the cursor is reset and the line is read again into 131072
        // bytes. Doubling stops before the size would overflow int32; a line at that limit is kept
        // as read. A line of exactly 65535 characters is also read twice, with the same result.
        std::vector<char> line(kTextLineSize);
        for (;;) {
            const int32_t lineIndex = cursor.lineIndex;
            const auto size = static_cast<int32_t>(line.size());
            if (table->ReadTextLine(&cursor, line.data(), size) != 1)
                break;
            // A line that fills the buffer may have been cut: the cursor is
            // set back to it and it is read again into twice the room.
            const bool mayBeCut =
                std::strlen(line.data()) == line.size() - 1 &&
                size <= std::numeric_limits<int32_t>::max() / 2;
            if (mayBeCut) {
                cursor.lineIndex = lineIndex;
                line.resize(line.size() * 2);
                continue;
            }
            lines.emplace_back(line.data());
            // The driver fills the whole buffer for every line.
            if (line.size() > static_cast<size_t>(kTextLineSize))
                std::vector<char>(kTextLineSize).swap(line);
        }
    });
    return lines;
}

std::vector<unsigned char> Raster::BinarySegment() const {
    return Guarded([&] {
        // A negative reported length is treated as zero.
        int32_t length = std::max<int32_t>(VXBGetBinaryLength(handle, 1), 0);
        // A dataset serves its RPC model as one whole RF block, while the
        // length it reports is that of its image file's segment; ask for a
        // whole block first and fall back to the reported length.
        if (IsDriverDataset() && length < kRFBlockSize) {
            std::vector<unsigned char> block(kRFBlockSize);
            try {
                VXBBinaryIO(handle, 0, 1, 0, kRFBlockSize, block.data());
                // The decoded model is only a check that the block parses, and RFDeallocate frees
                // it at once. If decoding fails or a ReportedError is thrown, the read falls back
                // to the reported length, while other exceptions reach Guarded.
                std::unique_ptr<RFInfo_t, decltype(&RFDeallocate)> decoded(
                    VXBBinaryToRFInfo(block.data(), kRFBlockSize),
                    &RFDeallocate);
                if (decoded)
                    return block;
            } catch (const ReportedError &) {
            }
        }
        // The buffer is at least one RF block while the host reads, then cut to the reported
        // length. A length of zero gives an empty vector without a read.
        std::vector<unsigned char> bytes(std::max(length, kRFBlockSize));
        if (length > 0)
            VXBBinaryIO(handle, 0, 1, 0, length, bytes.data());
        bytes.resize(length);
        return bytes;
    });
}

bool Raster::HasOrbit() const {
    // Only kErrNoOrbit means false. Every other error, including a failed read of an existing
    // segment, is rethrown.
    try {
        Orbit();
        return true;
    } catch (const Error &error) {
        if (error.Code() == kErrNoOrbit)
            return false;
        throw;
    }
}

OrbitRecord Raster::Orbit() const {
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->ReadOrbitSegment == nullptr)
        throw Error(kErrNoOrbit, "no orbit segment in " + Name());
    // The record starts zeroed, so the lists the driver does not set stay null. The lists are
    // handed to FreeDeleter right after the call, which releases them even if copying them throws.
    EphemerisSeg_t record{};
    Guarded([&] { table->ReadOrbitSegment(handle, 0, 1, &record); });
    std::unique_ptr<StateVector_t, FreeDeleter> vectors(record.stateVectors);
    std::unique_ptr<AttitudeSample_t, FreeDeleter> attitudes(record.attitudes);
    OrbitRecord orbit;
    if (vectors)
        orbit.stateVectors.assign(vectors.get(),
                                  vectors.get() + record.stateVectorCount);
    if (attitudes)
        orbit.attitudes.assign(attitudes.get(),
                               attitudes.get() + record.attitudeCount);
    return orbit;
}

IncidenceArray Raster::Incidence() const {
    IncidenceArray incidence;
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->IncidenceArraySegment == nullptr)
        return incidence;
    int32_t dimensions = 0, count = 0;
    double *values = nullptr;
    char name[kDescriptionSize] = {};
    Guarded([&] {
        table->IncidenceArraySegment(handle, 0, 1, &dimensions, &count, &values,
                                     name);
    });
    // The driver's array is taken over and released here. A count of zero or less leaves the
    // values empty, and dimensions is not used.
    std::unique_ptr<double, FreeDeleter> keeper(values);
    incidence.name = name;
    if (keeper && count > 0)
        incidence.values.assign(keeper.get(), keeper.get() + count);
    return incidence;
}

std::vector<std::string> Raster::CalibrationTypes() const {
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr || table->ListCalibrationTypes == nullptr)
        return {};
    return Guarded([&] {
        // This operation takes a description path, not a handle, so the dataset name, which may
        // carry "?c=sigma", is first resolved to the product description path.
        ListKeeper list(
            table->ListCalibrationTypes(DescriptionPath(Name()).c_str()));
        return ListTexts(list.get());
    });
}

FileLists Raster::Files() const {
    FileLists files;
    const DriverTable *table = DriverFor(handle);
    if (table == nullptr)
        return files;
    Guarded([&] {
        // Each list is an optional operation of the table, and a list the table cannot give stays
        // empty in the result.
        if (table->ListImageFiles != nullptr) {
            ListKeeper images(table->ListImageFiles(handle));
            files.images = ListTexts(images.get());
        }
        if (table->BrowseImageFile != nullptr)
            files.browse = table->BrowseImageFile(handle);
        if (table->ListAuxiliaryFiles != nullptr) {
            ListKeeper auxiliary(table->ListAuxiliaryFiles(handle));
            files.auxiliary = ListTexts(auxiliary.get());
        }
    });
    return files;
}

Raster OpenRaster(const std::string &name) {
    // The log is cleared first, so the warning used as the error message on failure belongs to
    // this open. The last warning is used, or a generic message when there is none.
    ClearWarnings();
    FILE *handle = Guarded([&] { return VXBOpen(name.c_str(), "r"); });
    if (handle == nullptr) {
        std::vector<std::string> warnings = Warnings();
        throw Error(kErrNoDataset,
                    warnings.empty() ? "cannot open " + name : warnings.back());
    }
    return Raster(handle);
}

DriverInfo LoadedDriver() {
    // The error carries the host's account of why the module failed to load.
    if (ActiveDriver() == nullptr)
        throw Error(kErrNoDataset,
                    "no driver module loaded:\n" + LoadFailure());
    return DriverInfo{LoadedDriverPath(), RegisteredOperations()};
}

Entries SplitEntries(char *const *list) {
    Entries entries;
    for (char *const *entry = list; entry && *entry; ++entry) {
        const char *text = *entry;
        // Only the first ": " splits an entry, so "Key: a: b" gives ("Key", "a: b"). An entry
        // without one gives (text, ""), and a null list gives no entries.
        const char *separator = std::strstr(text, ": ");
        if (separator == nullptr)
            entries.emplace_back(text, "");
        else
            entries.emplace_back(std::string(text, separator),
                                 std::string(separator + 2));
    }
    return entries;
}

} // namespace host
