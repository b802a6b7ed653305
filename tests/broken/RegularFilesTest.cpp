// Only regular files are read: a pipe named like a product file would block
// the open until some writer came, and a folder holds nothing to read. The
// image reader's own refusal is checked in GeoTiffImageTest.

#include "tests/broken/BrokenProduct.hpp"

#include "tests/support/GeneratedFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using rs2test::Outcome;
using rs2test::Quoted;

enum class Stand { Pipe, Folder };

// Puts a pipe or a folder where path was.
void Replace(const std::string &path, Stand stand) {
    fs::remove(path);
    if (stand == Stand::Pipe)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    else
        fs::create_directory(path);
}

TEST(RegularFiles, a_pipe_or_folder_in_place_of_a_product_file_is_refused) {
    const char *const plain = "product.xml";
    const char *const sigma = "product.xml?c=sigma";
    const struct {
        const char *file;
        Stand stand;
        const char *dataset;
        Outcome info;
    } cases[] = {
        {"imagery_HH.tif", Stand::Pipe, plain, {0, "not a regular file"}},
        {"imagery_HH.tif", Stand::Folder, plain, {0, "not a regular file"}},
        {"lutSigma.xml", Stand::Pipe, sigma, {0, "can not be found"}},
        {"ProductDescription.self", Stand::Pipe, plain, {0, "16 x 12"}},
        {"product.xml", Stand::Pipe, plain, {1, "not a regular file"}},
        {"product.xml", Stand::Folder, plain, {1, "no product.xml in"}},
        // The calibrated name is no file name: the host offers it to the
        // driver, which reads no product description from a pipe.
        {"product.xml", Stand::Pipe, sigma, {1, "not a dataset the driver"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            std::string(c.file) +
            (c.stand == Stand::Pipe ? " as a pipe, " : " as a folder, ") +
            c.dataset);
        const rs2test::GeneratedFolder generated(rs2test::CaseOptions());
        const rs2test::TempDir &folder = generated.folder;
        Replace(folder.File(c.file), c.stand);
        rs2test::ExpectOutcome(
            rs2test::RunRs2("info " + Quoted(folder.File(c.dataset))), c.info);
    }
}

} // namespace
