/*
 * Checks that the image-file and calibration-type lists of a product come from facts remembered
 * for its description path while that file is unchanged, and from the file itself once it is
 * rewritten.
 */
#include "product/DescriptionFacts.hpp"
#include "driver/FileInventory.hpp"
#include "host/core/HostMemory.hpp"
#include "host/raster/RasterServices.hpp"
#include "product/CalibrationTables.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using rs2test::TakenListTexts;

// Builds a description with one HH image element per file name and one lookupTable per correction
// value, all naming lut.xml.
std::string Description(const std::vector<std::string> &images,
                        const std::vector<std::string> &tables) {
    std::string xml = "<product>";
    for (const std::string &image : images)
        xml += "<fullResolutionImageData pole='HH'>" + image +
               "</fullResolutionImageData>";
    for (const std::string &table : tables)
        xml += "<lookupTable incidenceAngleCorrection='" + table +
               "'>lut.xml</lookupTable>";
    return xml + "</product>";
}

} // namespace

// The lists of an open product come from the facts kept when it was
// parsed, but only while product.xml is the file that was parsed.
TEST(DescriptionFacts, serve_the_lists_until_the_description_changes) {
    rs2test::TempDir folder;
    const std::string path = folder.File("product.xml");
    // The file is written before facts are remembered, so the remembered facts describe these
    // exact contents.
    std::ofstream(path) << Description({"a.tif"}, {"Beta Nought"});
    // Kept facts that differ from the file show which source answered.
    RememberDescriptionFacts(path.c_str(), {{"kept.tif"}, {"Kept", "None"}});
    // ListImageFiles works from an open handle on the description, while ListCalibrationTypes
    // takes the path.
    const auto keeper = rs2test::NamedHandle(path);
    FILE *handle = keeper.get();
    // Entries join the folder and file name with "///"; kept.tif, absent from the file, proves the
    // remembered facts answered.
    EXPECT_EQ(TakenListTexts(ListImageFiles(handle)),
              std::vector<std::string>{folder.Path() + "///kept.tif"});
    EXPECT_EQ(TakenListTexts(ListCalibrationTypes(path.c_str())),
              (std::vector<std::string>{":Calibration Type:Kept",
                                        ":Calibration Type:None"}));

    // Rewrites the file under the same path and the same open handle; the new contents must now
    // win over the remembered facts.
    std::ofstream(path) << Description({"b.tif", "c.tif"},
                                       {"Gamma", "Sigma Nought"});
    EXPECT_EQ(TakenListTexts(ListImageFiles(handle)),
              (std::vector<std::string>{folder.Path() + "///b.tif",
                                        folder.Path() + "///c.tif"}));
    // Sigma Nought leads although it was written after Gamma.
    EXPECT_EQ(TakenListTexts(ListCalibrationTypes(path.c_str())),
              (std::vector<std::string>{":Calibration Type:Sigma Nought",
                                        ":Calibration Type:Gamma",
                                        ":Calibration Type:None"}));
}
