/*
 * Lists the files that belong to an open dataset, each list derived from the handle's canonical
 * name. It covers the auxiliary files beside the product description, the browse image path and
 * the image files named in the description. ListImageFiles prefers description facts already
 * recalled for the same path. It parses the document only when none are held.
 */
#include "driver/FileInventory.hpp"

#include "driver/DatasetNames.hpp"
#include "host/core/HostMemory.hpp"
#include "host/core/StringLists.hpp"
#include "host/core/TextServices.hpp"
#include "host/core/XmlUtil.hpp"
#include "host/fileio/DataSourceFactory.hpp"
#include "host/fileio/URI.hpp"
#include "host/raster/RasterServices.hpp"
#include "product/DescriptionFacts.hpp"
#include "product/DocumentAccess.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

using orv::core::fileio::DataSource;
using orv::core::fileio::DataSourceFactory;
using orv::core::fileio::File;
using orv::core::fileio::URI;

namespace {

const char *const kLookupTableFiles[] = {"lutBeta.xml", "lutGamma.xml",
                                         "lutSigma.xml"};

std::string HandleName(FILE *handle) {
    // A handle with no name is read as the empty string.
    const char *name = fp2filename(handle);
    return name ? name : "";
}

// The folder of the dataset and its calibration choice. A canonical name is
// either the URI form (with the choice) or a plain file name, which need not
// be a valid URI (it may hold spaces), so each form is read as what it is.
struct DatasetLocation {
    std::string directory;
    std::string choice;
};

DatasetLocation LocateDataset(const std::string &name) {
    std::unique_ptr<DataSource> source =
        DataSourceFactory::GetInstance()->Create(name);
    if (auto *uri = dynamic_cast<URI *>(source.get()))
        return {File(*uri).GetPath(), uri->GetFirstValue("c")};
    return {static_cast<File &>(*source).GetPath(), ""};
}

char **AddIfPresent(char **list, const std::string &path) {
    // Only paths that DKCheck accepts join the list; otherwise the list is returned unchanged.
    return DKCheck(path.c_str()) ? AddStringToList(list, path.c_str()) : list;
}

// One entry per image element attribute: the image's name under the
// product folder.
char **ImageEntryList(const std::vector<std::string> &entries,
                      const std::string &directory) {
    // No entries give a null list.
    char **list = nullptr;
    for (const std::string &text : entries) {
        const host::HostText entry(
            HString(MkName("%s//%s", directory.c_str(), text.c_str())));
        list = AddStringToList(list, entry.get());
    }
    return list;
}

} // namespace

char **ListAuxiliaryFiles(FILE *handle) {
    DatasetLocation location = LocateDataset(HandleName(handle));
    char **list = nullptr;
    // The result comes in this order: the three lookup tables, then the .pox file for the choice,
    // then readme.txt.
    for (const char *table : kLookupTableFiles)
        list = AddIfPresent(list, location.directory + table);
    std::string choice = location.choice;
    // Only the first space becomes '_'. The choice "sigma" gives product.xml_c_sigma.pox, and an
    // empty choice gives product.xml_c_.pox.
    if (size_t space = choice.find(' '); space != std::string::npos)
        choice[space] = '_';
    list = AddIfPresent(list, location.directory + "product.xml_c_" + choice +
                                  ".pox");
    return AddIfPresent(list, location.directory + "readme.txt");
}

std::string BrowseImageFile(FILE *handle) {
    // The path is built without checking that the file exists, and an unparsable name throws from
    // ParseFileName.
    return ParseFileName(HandleName(handle)).GetPath() + "BrowseImage.tif";
}

char **ListImageFiles(FILE *handle) {
    File file = ParseFileName(HandleName(handle));
    const std::string description = file.GetNormalizedName();
    std::optional<DescriptionFacts> facts =
        RecalledDescriptionFacts(description.c_str());
    if (!facts) {
        DocumentParse parse(description.c_str());
        // A description that cannot be parsed yields no list rather than an error.
        if (parse.Document() == nullptr)
            return nullptr;
        // The facts are taken while parse still holds the document.
        facts = FactsOfDescription(parse.Document());
    }
    return ImageEntryList(facts->imageEntries, file.GetPath());
}
