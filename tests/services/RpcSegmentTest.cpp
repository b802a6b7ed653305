/*
 * Checks RpcBinarySegment, which copies the product's rational-function block into a caller's
 * buffer, always from the block's start and at most min(length, kRFBlockSize) bytes. Without a
 * model in the product it hands the request to the image file, and with neither model nor image it
 * writes nothing. Request prefills room bytes with kUntouched so that any byte written past the
 * copied length shows up.
 */
#include "host/geo/ModelSegments.hpp"
#include "host/raster/RasterServices.hpp"
#include "model/ProductVariants.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/LoadedProduct.hpp"
#include "tests/support/TiffWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rs2test::LoadedProduct;

constexpr unsigned char kUntouched = 0xEE;

std::vector<unsigned char> Request(ZirOdi2CalibImage &model, int32_t offset,
                                   int32_t length, size_t room) {
    // The prefill marks every byte the call leaves alone.
    std::vector<unsigned char> buffer(room, kUntouched);
    model.RpcBinarySegment(offset, length, buffer.data());
    return buffer;
}

} // namespace

// The product's model is the whole segment: a request gets at most the
// block, from its start, and not a byte beyond what it asked for.
TEST(RpcBinarySegment, serves_the_products_model_up_to_the_requested_length) {
    rs2gen::ProductOptions options;
    LoadedProduct loaded(options);
    ASSERT_NE(loaded.model, nullptr);
    const RFInfo_t *source = loaded.reader.rationalFunctions;
    ASSERT_NE(source, nullptr);
    const std::vector<unsigned char> block =
        Request(*loaded.model, 0, kRFBlockSize, kRFBlockSize);
    // Decodes the served bytes back into a record, so the block is checked by content rather than
    // only by length.
    rs2test::RecordKeeper served(VXBBinaryToRFInfo(block.data(), kRFBlockSize));
    ASSERT_NE(served, nullptr);
    // The image file holds no map: the model ties to longitude and latitude.
    EXPECT_STREQ(served->geosys, "LONG D0");
    EXPECT_TRUE(
        std::equal(source->lineNumeratorCoefficients,
                   source->lineNumeratorCoefficients + kRFBlockCoefficients,
                   served->lineNumeratorCoefficients));

    const struct {
        int32_t offset, length, copied;
    } cases[] = {{0, 100, 100},
                 {0, 4000, kRFBlockSize},
                 {0, 0, 0},
                 {0, -5, 0},
                 {200, 300, 300}};
    // {0, 4000} stops at kRFBlockSize; zero and negative lengths copy nothing; {200, 300} still
    // copies block bytes 0 to 299, as the offset does not move the start.
    for (const auto &c : cases) {
        const std::vector<unsigned char> buffer =
            Request(*loaded.model, c.offset, c.length, 4096);
        const auto copiedEnd = buffer.begin() + c.copied;
        EXPECT_TRUE(std::equal(buffer.begin(), copiedEnd, block.begin()))
            << c.length;
        EXPECT_TRUE(std::all_of(copiedEnd, buffer.end(), [](unsigned char b) {
            return b == kUntouched;
        })) << c.length;
    }
}

TEST(RpcBinarySegment, passes_the_request_to_the_image_without_a_model) {
    rs2gen::ProductOptions options;
    options.rationalFunctions = false;
    // The image has no georeferencing, but an RPC block of its own.
    LoadedProduct loaded(options, "", [&](const rs2gen::GeneratedProduct &p) {
        rs2test::TiffShape shape;
        shape.width = static_cast<uint32_t>(options.width);
        shape.height = static_cast<uint32_t>(options.height);
        // 92 coefficients, 1.5 to 92.5, give the image an RPC block of its own for the request to
        // fall through to.
        for (int i = 0; i < 92; ++i)
            shape.rpcCoefficients.push_back(i + 1.5);
        rs2test::WriteTiff(p.imageFiles[0], shape,
                           [](uint32_t x, uint32_t y, uint32_t) {
                               return static_cast<double>(x + y);
                           });
    });
    ASSERT_NE(loaded.model, nullptr);
    ASSERT_EQ(loaded.reader.rationalFunctions, nullptr);

    rs2test::ImageKeeper image(
        VXBOpen(loaded.product.imageFiles[0].c_str(), "r"));
    ASSERT_NE(image, nullptr);
    std::vector<unsigned char> direct(50, kUntouched);
    // The 50 bytes read straight from the image are what the model must return for offset 100 and
    // length 50.
    VXBBinaryIO(image.get(), 0, 1, 100, 50, direct.data());

    EXPECT_EQ(Request(*loaded.model, 100, 50, 50), direct);
    // The reported length stays kRFBlockSize even when the block comes from the image.
    EXPECT_EQ(loaded.model->RpcBinaryLength(), kRFBlockSize);

    // Without model or image, the buffer is left alone.
    RUZ2GrpcCR bare;
    // A default model has neither a block nor an image, so all 64 bytes must stay kUntouched.
    EXPECT_EQ(Request(bare, 0, 64, 64),
              std::vector<unsigned char>(64, kUntouched));
}
