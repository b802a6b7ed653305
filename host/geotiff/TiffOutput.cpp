/*
 * Maps the writer's sample types and compressions onto libtiff tag values and applies them to a
 * handle opened for writing. LayoutOf and CompressionScheme translate the enums, PredictorFor
 * picks a predictor from both, and ApplyLayout sets the tags in the order libtiff needs: sample
 * layout before the default strip size, and compression before the predictor. TiledImageLayout's
 * sizes feed NeedsBigTiff, which chooses classic TIFF or BigTIFF before a file is opened.
 * ErrorKeepingOptions builds open options whose handlers keep libtiff's latest error in a
 * caller-owned string, which the writer's exceptions point to.
 */
#include "host/geotiff/TiffOutput.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace host {
namespace {

// The largest value a classic TIFF's 32-bit offsets can hold; NeedsBigTiff compares against it.
constexpr uint64_t kClassicTiffLimit = 0xFFFFFFFFull;
// 64 MiB (64 shifted left by 20) kept for tags and tile tables beyond the tile bytes. For example,
// 4,240,000,000 bytes of tiles plus 67,108,864 gives 4,307,108,864, which is over the limit, so
// the file becomes a BigTIFF.
constexpr uint64_t kTagMargin = uint64_t{64} << 20;

// Bits per sample and libtiff SampleFormat value for one SampleType; for complex types,
// bitsPerSample counts both parts.
struct SampleLayout {
    uint16_t bitsPerSample;
    uint16_t sampleFormat;
};

// A value outside the enumerators falls out of the switch and throws invalid_argument.
SampleLayout LayoutOf(SampleType type) {
    switch (type) {
    case SampleType::Float32:
        return {32, SAMPLEFORMAT_IEEEFP};
    // A complex float is two 32-bit floats, so 64 bits; ComplexInt16 likewise packs two 16-bit
    // parts into 32.
    case SampleType::ComplexFloat32:
        return {64, SAMPLEFORMAT_COMPLEXIEEEFP};
    case SampleType::Int32:
        return {32, SAMPLEFORMAT_INT};
    case SampleType::ComplexInt16:
        return {32, SAMPLEFORMAT_COMPLEXINT};
    case SampleType::UInt16:
        return {16, SAMPLEFORMAT_UINT};
    case SampleType::Int16:
        return {16, SAMPLEFORMAT_INT};
    }
    throw std::invalid_argument("unknown sample type");
}

// Translates the writer's compression to a libtiff COMPRESSION_ code; a value outside the enum
// throws invalid_argument.
uint16_t CompressionScheme(GeoTiffCompression compression) {
    switch (compression) {
    case GeoTiffCompression::None:
        return COMPRESSION_NONE;
    case GeoTiffCompression::Deflate:
        return COMPRESSION_ADOBE_DEFLATE;
    case GeoTiffCompression::Zstd:
        return COMPRESSION_ZSTD;
    case GeoTiffCompression::Lzw:
        return COMPRESSION_LZW;
    case GeoTiffCompression::PackBits:
        return COMPRESSION_PACKBITS;
    }
    throw std::invalid_argument("unknown compression");
}

// Differences between neighbours compress better than the values: integers
// take the plain difference, floats libtiff's byte-plane difference, which
// it applies to real floats only, so complex floats go without. PackBits
// only shortens runs of equal bytes, which differences would not add.
uint16_t PredictorFor(SampleType type, GeoTiffCompression compression) {
    if (compression == GeoTiffCompression::None ||
        compression == GeoTiffCompression::PackBits ||
        type == SampleType::ComplexFloat32)
        return PREDICTOR_NONE;
    // Int16 with Deflate gets horizontal differencing, Float32 with Zstd gets floating-point
    // prediction, and ComplexFloat32 gets none with any codec.
    return type == SampleType::Float32 ? PREDICTOR_FLOATINGPOINT
                                       : PREDICTOR_HORIZONTAL;
}

// libtiff error handler in its ExtR form; lastError is the std::string given to
// ErrorKeepingOptions. Each error replaces the kept text, so only the latest one survives. The
// message is formatted into 1024 bytes, so longer text is cut. Returning 1 tells libtiff the error
// was handled, so its global handler does not run as well.
int KeepError(TIFF *, void *lastError, const char *module, const char *format,
              va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    auto &kept = *static_cast<std::string *>(lastError);
    // Uses the form "module: text" when libtiff names a module, and the bare text otherwise.
    kept = module != nullptr && *module != '\0'
               ? std::string(module) + ": " + text
               : std::string(text);
    return 1;
}

// Swallows every warning; returning 1 keeps libtiff's global warning handler from running too.
int DropWarning(TIFF *, void *, const char *, const char *, va_list) {
    return 1;
}

} // namespace

// Bytes of one pixel over all channels: 3 channels of ComplexFloat32 take 3 × 8 = 24.
size_t TiledImageLayout::PixelBytes() const {
    return static_cast<size_t>(channels) * (LayoutOf(type).bitsPerSample / 8u);
}

// Rounds width and height up to whole tiles. 1000 × 600 Float32 pixels with one channel make 2 × 2
// tiles, so 4 × 512 × 512 × 4 = 4,194,304 bytes.
uint64_t TiledImageLayout::TiledBytes() const {
    const auto tiles = [](int32_t pixels) {
        return static_cast<uint64_t>(pixels + kTileSize - 1) / kTileSize;
    };
    return tiles(width) * tiles(height) * kTileSize * kTileSize * PixelBytes();
}

bool NeedsBigTiff(uint64_t tileBytes) {
    return tileBytes + kTagMargin > kClassicTiffLimit;
}

// TIFFIsCODECConfigured reports whether this libtiff build includes the codec; for a codec left
// out of the build it returns 0.
bool CodecAvailable(GeoTiffCompression compression) {
    return TIFFIsCODECConfigured(CompressionScheme(compression)) == 1;
}

// The TIFFSetField calls are chained with &&, so the first refusal skips the rest and the result
// is false.
bool ApplyLayout(TIFF *tiff, const TiledImageLayout &layout) {
    const SampleLayout samples = LayoutOf(layout.type);
    const auto channels = static_cast<uint16_t>(layout.channels);
    bool set =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width) == 1 &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height) == 1 &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) == 1 &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, samples.bitsPerSample) == 1 &&
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, samples.sampleFormat) == 1 &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1;
    // A grey image has one colour sample, so the rest are declared as extra samples; 4 channels
    // declare 3.
    if (set && channels > 1) {
        // Beyond the grey sample, every sample is a plain value.
        std::vector<uint16_t> extra(channels - 1u, EXTRASAMPLE_UNSPECIFIED);
        set = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES,
                           static_cast<uint16_t>(extra.size()),
                           extra.data()) == 1;
    }
    // Compression must be set before the predictor, because libtiff only knows the predictor tag
    // once a compressing codec is chosen. For the same reason it is set only when it is not
    // PREDICTOR_NONE.
    const uint16_t predictor = PredictorFor(layout.type, layout.compression);
    set = set &&
          TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                       CompressionScheme(layout.compression)) == 1 &&
          (predictor == PREDICTOR_NONE ||
           TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor) == 1);
    // libtiff's default strip holds about 8 KiB of rows, known only once
    // the sample layout is.
    if (layout.strips)
        return set && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                                   TIFFDefaultStripSize(tiff, 0)) == 1;
    // Tiles are kTileSize square; TIFF requires tile sides that are multiples of 16, which 512 is.
    return set && TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTileSize) == 1 &&
           TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTileSize) == 1;
}

// When the allocation fails, the null options are returned without handlers, and the caller must
// check them before use.
TiffOpenOptions ErrorKeepingOptions(std::string *lastError) {
    TiffOpenOptions options(TIFFOpenOptionsAlloc());
    if (options) {
        // lastError is passed as the handler's user data, and KeepError casts it back to
        // std::string.
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, lastError);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning,
                                             nullptr);
    }
    return options;
}

} // namespace host
