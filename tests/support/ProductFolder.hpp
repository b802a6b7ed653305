#pragma once

#include "tests/support/TempDir.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <string>
#include <utility>
#include <vector>

namespace rs2test {

/// A generated product in a temporary folder of its own, with an output
/// folder beside it for what a command writes of it.
struct ProductFolder {
    ProductFolder(const std::string &type,
                  std::vector<std::string> polarizations, int width, int height,
                  float lutOffset) {
        options.productType = type;
        options.polarizations = std::move(polarizations);
        options.width = width;
        options.height = height;
        options.lutOffset = lutOffset;
        xml = rs2gen::GenerateProduct(folder.Path(), options).productXml;
    }
    TempDir folder;
    TempDir out;
    rs2gen::ProductOptions options;
    std::string xml; // path of product.xml
};

} // namespace rs2test
