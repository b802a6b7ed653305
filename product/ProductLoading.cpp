/*
 * Recognises a product description and builds the model object for it. LoadProduct records the
 * path in the reader and runs LoadDescription under UnlessParseFails, so a parser, allocator or
 * standard-library failure yields null, while the "Unknown product type" exception reaches the
 * host. LoadDescription reads the product and acquisition types and counts the image files. It
 * looks up the first matching row of kClassTable, creates that row's class and has FillModel run
 * the readers in dependency order. The type parsers and ReadLooks are also callable on their own.
 */
#include "product/ProductLoading.hpp"

#include "product/DescriptionFacts.hpp"

#include "host/core/ErrorReports.hpp"
#include "host/core/Exception.hpp"
#include "host/core/TextServices.hpp"
#include "model/ProductVariants.hpp"
#include "product/Bands.hpp"
#include "product/CalibrationTables.hpp"
#include "product/DocumentAccess.hpp"
#include "product/MetadataExtraction.hpp"
#include "product/ParseFailures.hpp"
#include "product/RationalFunctions.hpp"
#include "product/TextHelpers.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace {

// Product and acquisition types are sets of codes in the class table.
constexpr uint32_t Bit(ProductType type) {
    // One bit per enum value; a value of 32 or more would make the shift undefined.
    return 1u << static_cast<uint32_t>(type);
}
constexpr uint32_t Bit(AcquisitionType type) {
    return 1u << static_cast<uint32_t>(type);
}
// All bits set, so a row with kAny matches every type, Unknown included.
constexpr uint32_t kAny = ~0u;

constexpr uint32_t kComplexTypes = Bit(ProductType::SLC);
constexpr uint32_t kGroundRangeTypes =
    Bit(ProductType::SGX) | Bit(ProductType::SGF) | Bit(ProductType::SGC) |
    Bit(ProductType::SCN) | Bit(ProductType::SCW);
constexpr uint32_t kGeocodedTypes =
    Bit(ProductType::SSG) | Bit(ProductType::SPG);

// Ground-range products also accept the ScanSAR modes (kDualScanSarModes); complex and geocoded
// products with several images accept only kDualModes.
constexpr uint32_t kQuadModes = Bit(AcquisitionType::StandardQuadPolarization) |
                                Bit(AcquisitionType::FineQuadPolarization);
constexpr uint32_t kDualModes = Bit(AcquisitionType::Standard) |
                                Bit(AcquisitionType::Wide) |
                                Bit(AcquisitionType::Fine);
constexpr uint32_t kDualScanSarModes = kDualModes |
                                       Bit(AcquisitionType::ScanSARNarrow) |
                                       Bit(AcquisitionType::ScanSARWide);

// One matches exactly one image file; Other matches every other count, zero included; Any matches
// both.
enum class ImageCount { One, Other, Any };

// NoModel makes LoadDescription return null (not this product); UnknownProductType makes it throw.
enum class Outcome { Model, NoModel, UnknownProductType };

// The caller owns the new object; LoadDescription wraps it in a unique_ptr at once.
template <class Variant> ZirOdi2CalibImage *Make() { return new Variant(); }

struct ClassRow {
    ImageCount images;
    uint32_t productTypes;
    uint32_t acquisitionTypes;
    Outcome outcome;
    // Null in rows whose outcome is not Model; such rows never reach the call.
    ZirOdi2CalibImage *(*make)(); // for Outcome::Model
    // False for geocoded rows, so their models always get calibration type "None" whatever the
    // option says.
    bool calibrationPermitted;
};

// Which model class describes a product. The first row that applies wins,
// so the single-image rows take precedence over the product-type check, and
// each product family ends in a row that refuses the remaining modes.
const ClassRow kClassTable[] = {
    {ImageCount::One, kComplexTypes, kAny, Outcome::Model, Make<ZirOdi2SLC>,
     true},
    {ImageCount::One, kGroundRangeTypes, kAny, Outcome::Model, Make<RUZ2GrpcCR>,
     true},
    {ImageCount::One, kGeocodedTypes, kAny, Outcome::Model, Make<RUZ2GeocCR>,
     false},
    {ImageCount::Any, Bit(ProductType::Unknown), kAny,
     Outcome::UnknownProductType, nullptr, false},
    {ImageCount::Other, kComplexTypes, kQuadModes, Outcome::Model,
     Make<ZirOdi2SLCS4C>, true},
    {ImageCount::Other, kComplexTypes, kDualModes, Outcome::Model,
     Make<ZirOdi2SLCS2C>, true},
    {ImageCount::Other, kComplexTypes, kAny, Outcome::NoModel, nullptr, false},
    {ImageCount::Other, kGroundRangeTypes, kQuadModes, Outcome::Model,
     Make<RUZ2GrpC4R>, true},
    {ImageCount::Other, kGroundRangeTypes, kDualScanSarModes, Outcome::Model,
     Make<RUZ2GrpC2R>, true},
    {ImageCount::Other, kGroundRangeTypes, kAny, Outcome::NoModel, nullptr,
     false},
    {ImageCount::Other, kGeocodedTypes, kQuadModes, Outcome::Model,
     Make<RUZ2GeocC4R>, false},
    {ImageCount::Other, kGeocodedTypes, kDualModes, Outcome::Model,
     Make<RUZ2GeocC2R>, false},
    {ImageCount::Other, kGeocodedTypes, kAny, Outcome::NoModel, nullptr, false},
};

// The image test compares two truths: for two images and a One row, false == false would match, so
// the row must also be Other; with one image and an Other row, false == true fails.
bool Applies(const ClassRow &row, std::size_t imageCount,
             ProductType productType, AcquisitionType acquisitionType) {
    bool images = row.images == ImageCount::Any ||
                  (row.images == ImageCount::One) == (imageCount == 1);
    return images && (row.productTypes & Bit(productType)) != 0 &&
           (row.acquisitionTypes & Bit(acquisitionType)) != 0;
}

// For example, a two-image SGF ScanSAR Wide product skips the One rows, the Unknown row and the
// complex rows, fails the quad row and stops at the kDualScanSarModes row (RUZ2GrpC2R). Null when
// no row applies.
const ClassRow *ChooseClass(std::size_t imageCount, ProductType productType,
                            AcquisitionType acquisitionType) {
    for (const ClassRow &row : kClassTable)
        if (Applies(row, imageCount, productType, acquisitionType))
            return &row;
    return nullptr;
}

std::size_t CountImageFiles(const xercesc::DOMDocument *document) {
    return CountElementsByTag(document, "fullResolutionImageData");
}

// A null or empty option, or "none" in any case, means no calibration.
bool CalibrationRequested(const char *option) {
    return option != nullptr && *option != '\0' &&
           strcasecmp(option, "none") != 0;
}

// Has the readers of the product description fill a new model, in the order
// in which each relies on the previous ones.
void FillModel(ProductReader &reader, const xercesc::DOMDocument *document,
               ZirOdi2CalibImage &model, const ClassRow &row,
               ProductType productType, AcquisitionType acquisitionType,
               const char *path, const char *calibrationOption) {
    model.SetProductType(static_cast<int32_t>(productType));
    model.SetAcquisitionType(static_cast<int32_t>(acquisitionType));
    model.SetProductDirectory(path);
    ReadPolarizations(document, &model);
    // Filled by LoadCalibration and read by ReadIncidenceAngles; it stays empty when calibration
    // is skipped.
    LookupTableFiles tableFiles;
    if (row.calibrationPermitted && CalibrationRequested(calibrationOption))
        LoadCalibration(document, &model, calibrationOption, tableFiles);
    else
        model.SetCalibrationType("None");
    // SLC products use the complex incidence formula; every other type uses the detected one.
    ReadIncidenceAngles(document, &model,
                        productType == ProductType::SLC
                            ? IncidenceFormula::Complex
                            : IncidenceFormula::Detected,
                        tableFiles);
    ReadLooks(document, &model);
    // Metadata comes after polarizations, calibration and looks, and before the rational
    // functions.
    ExtractProductMetadata(reader, document, &model);
    ReadRationalFunctions(reader, document, &model);
    // The reader fills rationalFunctions in the previous step; its destructor still deallocates
    // that pointer.
    model.SetRationalFunctions(reader.rationalFunctions);
}

// Null means the file is not such a product (no elements, or a NoModel row); a recognised file
// with an unknown product type throws instead.
std::unique_ptr<ZirOdi2CalibImage>
LoadDescription(ProductReader &reader, const char *path, const char *option) {
    // The parse is released, and the XML platform terminated, on every way
    // out of this function, the thrown "Unknown product type" included.
    DocumentParse parse(path);
    // Owned by parse, so valid only until this function returns.
    const xercesc::DOMDocument *document = parse.Document();
    // A file in which the parser found no element at all (an empty file,
    // text or binary data) is no product description: not recognised,
    // rather than a description of an unknown product type. Image files the
    // host cannot read itself are offered here too.
    if (document == nullptr || document->getDocumentElement() == nullptr)
        return nullptr;
    ProductType productType = ParseProductType(document);
    AcquisitionType acquisitionType = ParseAcquisitionType(document);
    const ClassRow *row =
        ChooseClass(CountImageFiles(document), productType, acquisitionType);
    if (row == nullptr || row->outcome == Outcome::NoModel)
        return nullptr;
    if (row->outcome == Outcome::UnknownProductType)
        throw orv::Exception(_("Unknown product type"), "", "", 0);
    std::unique_ptr<ZirOdi2CalibImage> model(row->make());
    FillModel(reader, document, *model, *row, productType, acquisitionType,
              path, option);
    // Facts are recorded under the path only once the model has been filled without an exception.
    RememberDescriptionFacts(path, FactsOfDescription(document));
    return model;
}

ProductType ProductTypeFromName(const char *name) {
    static const CodeName<ProductType> kNames[] = {
        {"SLC", ProductType::SLC}, {"SGX", ProductType::SGX},
        {"SGF", ProductType::SGF}, {"SGC", ProductType::SGC},
        {"SCN", ProductType::SCN}, {"SCW", ProductType::SCW},
        {"SSG", ProductType::SSG}, {"SPG", ProductType::SPG},
    };
    // A null or unlisted name gives ProductType::Unknown, which the class table turns into the
    // thrown error.
    return CodeFromName(name, kNames, ProductType::Unknown);
}

} // namespace

// The reader owns both the rational functions and the path copy.
ProductReader::~ProductReader() {
    RFDeallocate(rationalFunctions);
    std::free(productPath);
}

ZirOdi2CalibImage *LoadProduct(ProductReader &reader, const char *path,
                               const char *calibrationOption) {
    // A null path leaves the reader untouched.
    if (path == nullptr)
        return nullptr;
    // The path is replaced before parsing, so it stays recorded even when the load fails.
    char *copy = HString(path);
    std::free(reader.productPath);
    reader.productPath = copy;
    // release hands ownership to the caller; a failure caught by UnlessParseFails returns a null
    // pointer instead.
    return UnlessParseFails<ZirOdi2CalibImage *>([&] {
        return LoadDescription(reader, path, calibrationOption).release();
    });
}

// Without a document, or without a known productType text, the type is Unknown.
ProductType ParseProductType(const xercesc::DOMDocument *document) {
    if (document == nullptr)
        return ProductType::Unknown;
    HostString text(ElementText(document, "productType"));
    return ProductTypeFromName(text.get());
}

AcquisitionType ParseAcquisitionType(const xercesc::DOMDocument *document) {
    if (document == nullptr)
        return AcquisitionType::Unknown;
    HostString text(ElementText(document, "acquisitionType"));
    return AcquisitionTypeFromName(text.get());
}

AcquisitionType AcquisitionTypeFromName(const char *name) {
    static const CodeName<AcquisitionType> kNames[] = {
        {"Standard", AcquisitionType::Standard},
        {"Wide", AcquisitionType::Wide},
        {"Fine", AcquisitionType::Fine},
        {"Multi-Look Fine", AcquisitionType::MultiLookFine},
        {"Ultrafine", AcquisitionType::Ultrafine},
        {"Low Incidence", AcquisitionType::LowIncidence},
        {"High Incidence", AcquisitionType::HighIncidence},
        {"Standard Quad Polarization",
         AcquisitionType::StandardQuadPolarization},
        {"Fine Quad Polarization", AcquisitionType::FineQuadPolarization},
        {"ScanSAR Narrow", AcquisitionType::ScanSARNarrow},
        {"ScanSAR Wide", AcquisitionType::ScanSARWide},
    };
    // Names are matched against the table through CodeFromName; anything else is Unknown.
    return CodeFromName(name, kNames, AcquisitionType::Unknown);
}

// The look counts are passed to the model as the element texts, without parsing them into numbers.
void ReadLooks(const xercesc::DOMDocument *document, ZirOdi2CalibImage *model) {
    if (document == nullptr || model == nullptr)
        return;
    HostString range(ElementText(document, "numberOfRangeLooks"));
    HostString azimuth(ElementText(document, "numberOfAzimuthLooks"));
    model->SetRangeLooks(range.get());
    model->SetAzimuthLooks(azimuth.get());
}
