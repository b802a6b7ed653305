#include "product/RationalFunctions.hpp"

#include "model/ProductVariants.hpp"
#include "product/DocumentAccess.hpp"
#include "product/ProductReader.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A product description holding only what the rational function reader
// looks at, parsed from a file of its own.
class SmallDocument {
  public:
    explicit SmallDocument(const std::string &rationalFunctions)
        : parse(dir.Write("product.xml",
                          "<product><sourceAttributes><satellite>RADARSAT-3"
                          "</satellite></sourceAttributes>" +
                              rationalFunctions + "</product>")
                    .c_str()) {}
    const xercesc::DOMDocument *Document() const { return parse.Document(); }

  private:
    rs2test::TempDir dir;
    DocumentParse parse;
};

std::string Element(const std::string &tag, const std::string &text) {
    return "<" + tag + ">" + text + "</" + tag + ">";
}

std::vector<double> Values(const double *array, int count) {
    return std::vector<double>(array, array + count);
}

std::vector<double> Expected(std::vector<double> head, size_t size = 20) {
    head.resize(size, 0.0);
    return head;
}

RFInfo_t *ReadFrom(ProductReader &reader, const SmallDocument &document) {
    RUZ2GrpcCR model; // no image: width and height 0
    ReadRationalFunctions(reader, document.Document(), &model);
    return reader.rationalFunctions;
}

} // namespace

// Every piece takes the next slot, so an empty or unreadable one must leave
// a zero there rather than shift the coefficients that follow.
TEST(ReadRationalFunctions, stores_a_zero_for_every_empty_piece) {
    struct Case {
        const char *text;
        std::vector<double> expected; // empty: no record at all
    } cases[] = {
        {"1  2 3", Expected({1, 0, 2, 3})},
        {" 1 2", Expected({0, 1, 2})},
        {"1 2 ", Expected({1, 2, 0})},
        {"1 abc 2.5e1", Expected({1, 0, 25})},
        {"", {}},
    };
    for (const Case &c : cases) {
        const SmallDocument document(Element(
            "rationalFunctions", Element("lineNumeratorCoefficients", c.text)));
        ProductReader reader;
        const RFInfo_t *record = ReadFrom(reader, document);
        if (c.expected.empty()) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr) << c.text;
        EXPECT_EQ(Values(record->lineNumeratorCoefficients, 20), c.expected)
            << "\"" << c.text << "\"";
    }
}
