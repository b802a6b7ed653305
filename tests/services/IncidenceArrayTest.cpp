#include "host/core/HostMemory.hpp"
#include "tests/support/LoadedProduct.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using rs2test::LoadedProduct;

void WriteLookupTable(const std::string &path, const std::string &gains) {
    rs2test::WriteFile(path, "<lut><offset>0</offset><gains>" + gains +
                                 "</gains></lut>\n");
}

TEST(IncidenceArray, angle_comes_from_ratio_of_beta_to_sigma_gain) {
    struct Case {
        const char *type;
        const char *sigmaGains; // null: no table files at all
        const char *betaGains;
        std::vector<double> expected; // one per image column
    };
    const double nan = std::nan("");
    const Case cases[] = {
        // Beta half of Sigma; the image is wider than the tables.
        {"SGF", "2 4 8", "1 2 4", {30.0, 30.0, 30.0, 1.0}},
        // SLC gains divide amplitudes: the sine is the squared ratio.
        {"SLC", "2 4 8", "1 2 4", {14.4775, 14.4775, 14.4775, 1.0}},
        // A short Beta table reads 1.0 past its end.
        {"SGF", "2 4 8 1", "1", {30.0, 14.4775, 7.1808, 90.0}},
        // A ratio above 1 has no angle.
        {"SGF", "1 1 1 1", "2 0 -1 1", {nan, 0.0, -90.0, 90.0}},
        // Without tables every column reports 1.
        {"SGF", nullptr, nullptr, {1.0, 1.0, 1.0, 1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " +
                     (c.betaGains ? c.betaGains : "no tables"));
        auto options = rs2test::SmallProduct(c.type, {"HH"}, 4, 6);
        options.lookupTables = c.sigmaGains != nullptr;
        LoadedProduct loaded(options, nullptr, [&](const auto &product) {
            if (!options.lookupTables)
                return;
            WriteLookupTable(product.directory + "/lutSigma.xml", c.sigmaGains);
            WriteLookupTable(product.directory + "/lutBeta.xml", c.betaGains);
        });
        ASSERT_NE(loaded.model, nullptr);

        int32_t dimensions = 0, count = 0;
        double *values = nullptr;
        char name[32] = {};
        loaded.model->IncidenceArraySegment(&dimensions, &count, &values, name);
        const std::unique_ptr<double[], host::FreeDeleter> owner(values);
        EXPECT_EQ(dimensions, 1);
        EXPECT_STREQ(name, "Incidence Angle Map");
        ASSERT_EQ(count, 4);
        for (size_t k = 0; k < c.expected.size(); ++k) {
            if (std::isnan(c.expected[k]))
                EXPECT_TRUE(std::isnan(values[k])) << "column " << k;
            else
                EXPECT_NEAR(values[k], c.expected[k], 1e-4) << "column " << k;
        }
    }
}

} // namespace
