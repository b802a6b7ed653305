/*
 * Checks which side files ListAuxiliaryFiles reports for a dataset handle named after a product
 * path. Files are created in temporary folders, and the returned list is taken as texts and
 * compared with the expected files in sorted order. The calibration suffix on the name decides
 * which .pox side file appears, and an empty folder yields a null list.
 */
#include "driver/FileInventory.hpp"
#include "host/core/HostMemory.hpp"
#include "host/raster/RasterServices.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/HostLists.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the file's existence matters, so its content is a single byte.
void Touch(const std::string &path) { rs2test::WriteFile(path, "x"); }

using rs2test::NamedHandle;
using rs2test::TakenListTexts;

} // namespace

// The files a dataset lists beside its images: those of its folder, each
// once and in order, with only its own calibration's side file. Which image
// files it lists is checked in DescriptionFactsTest.
TEST(FileInventory, auxiliary_files_are_the_ones_that_exist_in_order) {
    rs2test::TempDir folder;
    Touch(folder.File("lutSigma.xml"));
    Touch(folder.File("readme.txt"));
    const auto plain = NamedHandle(folder.File("product.xml"));
    EXPECT_EQ(TakenListTexts(ListAuxiliaryFiles(plain.get())),
              (std::vector<std::string>{folder.File("lutSigma.xml"),
                                        folder.File("readme.txt")}));

    Touch(folder.File("lutBeta.xml"));
    Touch(folder.File("product.xml_c_Sigma.pox"));
    Touch(folder.File("product.xml_c_.pox"));
    // The "?c=Sigma" suffix on the name makes product.xml_c_Sigma.pox the listed side file and
    // leaves product.xml_c_.pox out.
    const auto sigma = NamedHandle(folder.File("product.xml") + "?c=Sigma");
    EXPECT_EQ(TakenListTexts(ListAuxiliaryFiles(sigma.get())),
              (std::vector<std::string>{folder.File("lutBeta.xml"),
                                        folder.File("lutSigma.xml"),
                                        folder.File("product.xml_c_Sigma.pox"),
                                        folder.File("readme.txt")}));
    // The handle without a suffix lists product.xml_c_.pox instead, third after lutBeta.xml and
    // lutSigma.xml.
    EXPECT_EQ(TakenListTexts(ListAuxiliaryFiles(plain.get()))[2],
              folder.File("product.xml_c_.pox"));

    rs2test::TempDir empty;
    const auto nothing = NamedHandle(empty.File("product.xml"));
    // With no files at all beside the named product, the result is null rather than an empty list.
    EXPECT_EQ(ListAuxiliaryFiles(nothing.get()), nullptr);
}
