#pragma once

#include "tests/support/TempDir.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace rs2test {

/// The options of the small product most tests start from: quick to write,
/// with a tie grid of at most 4 x 4 points.
inline rs2gen::ProductOptions
SmallProduct(const std::string &type = "SGF",
             std::vector<std::string> polarizations = {"HH"}, int width = 16,
             int height = 12) {
    rs2gen::ProductOptions options;
    options.productType = type;
    options.polarizations = std::move(polarizations);
    options.width = width;
    options.height = height;
    options.tieGridColumns = std::min(width, 4);
    options.tieGridRows = std::min(height, 4);
    return options;
}

/// A generated product in a temporary folder of its own, removed with it.
struct GeneratedFolder {
    explicit GeneratedFolder(const rs2gen::ProductOptions &options)
        : product(rs2gen::GenerateProduct(folder.Path(), options)) {}

    TempDir folder;
    rs2gen::GeneratedProduct product;
};

} // namespace rs2test
