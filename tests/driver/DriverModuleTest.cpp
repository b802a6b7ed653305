// The built module as the host sees it: loaded with dlopen, registered into a
// table, and driven through that table only.

#include "host/core/ErrorReports.hpp"
#include "host/raster/DriverTable.hpp"
#include "tests/support/Datasets.hpp"
#include "tests/support/GeneratedFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

using rs2test::kUnknownHandle;

// Deleter for the unique_ptr that owns the dlopen handle, so the module is unloaded when the
// fixture ends, including after a failed ASSERT in SetUp.
struct ModuleCloser {
    void operator()(void *module) const { dlclose(module); }
};

// Each test gets the module loaded afresh and a table filled by its registrar, and then calls the
// module only through that table's function pointers.
class RegisteredTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load time, so a module with an unresolved reference
        // fails here with dlerror's text rather than later inside a call; RTLD_LOCAL keeps its
        // symbols out of the global namespace.
        module.reset(dlopen(RS2_DRIVER_MODULE, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(module, nullptr) << dlerror();
        // dlsym returns a data pointer, so it is cast to the registrar's function-pointer type; a
        // null result means the name is not exported.
        registrar = reinterpret_cast<DriverRegistrarFn>(
            dlsym(module.get(), kDriverRegistrarName));
        ASSERT_NE(registrar, nullptr) << dlerror();
        // Zeroing first means any entry the registrar does not write is left as a null pointer
        // rather than stack contents.
        std::memset(&table, 0, sizeof table);
        registrar(&table);
    }
    // The module member is declared first, so it is destroyed last and the module is closed only
    // after table and registrar are gone.
    std::unique_ptr<void, ModuleCloser> module;
    DriverRegistrarFn registrar = nullptr;
    DriverTable table;
};

// The offsets of the 8-byte words of table that differ from before.
std::set<size_t> ChangedWords(const DriverTable &table,
                              const DriverTable &before) {
    // Offsets are byte offsets of whole words, so the third word reports as 16; the loop steps by
    // 8 and compares 8 bytes each time, so it relies on sizeof(DriverTable) being a multiple of 8.
    std::set<size_t> changed;
    const auto *now = reinterpret_cast<const unsigned char *>(&table);
    const auto *old = reinterpret_cast<const unsigned char *>(&before);
    for (size_t offset = 0; offset < sizeof(DriverTable); offset += 8)
        if (std::memcmp(now + offset, old + offset, 8) != 0)
            changed.insert(offset);
    return changed;
}

} // namespace

TEST_F(RegisteredTable, writes_exactly_the_23_entries_and_is_repeatable) {
    DriverTable before;
    // Filling with 0xA5 rather than zero lets a word the registrar sets to null, or to zero, show
    // as changed too.
    std::memset(&before, 0xA5, sizeof before);
    DriverTable filled = before;
    registrar(&filled);
    // A written word outside these 23 offsets, or one of them left holding the fill pattern, makes
    // the two sets differ.
    EXPECT_EQ(ChangedWords(filled, before),
              (std::set<size_t>{0,   32,  56,  72,   128,  136,  144, 184,
                                208, 272, 280, 328,  400,  808,  912, 920,
                                928, 944, 976, 1048, 1112, 1120, 1128}));
    const DriverTable once = filled;
    // Registering again over an already filled table must store the same values, so no word
    // changes the second time.
    registrar(&filled);
    EXPECT_TRUE(ChangedWords(filled, once).empty());
}

TEST(DriverModule, exports_only_the_registrar) {
    // nm -D --defined-only lists the dynamic symbols the module itself defines, one per line as
    // address, kind letter and name.
    const std::string command =
        std::string("nm -D --defined-only '") + RS2_DRIVER_MODULE + "'";
    // A popen stream must be closed with pclose, so it is the deleter, and the pipe is closed on
    // every way out of the test.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"),
                                                  &pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::istringstream fields(line.data());
        std::string address, kind, name;
        // Lines that do not split into three fields are skipped, so the set holds only symbol
        // names.
        if (fields >> address >> kind >> name)
            symbols.insert(name);
    }
    EXPECT_EQ(symbols, std::set<std::string>{"REZADE2DODOZavazozi"});
}

TEST_F(RegisteredTable, bad_requests_are_reported_with_their_codes) {
    unsigned char bytes[8];
    EphemerisSeg_t orbit{};
    const struct {
        const char *what;
        std::function<void()> call;
        int32_t code;
        std::string message;
    } cases[] = {
        {"binary write",
         [&] { table.ReadBinarySegment(kUnknownHandle, 1, 1, 0, 8, bytes); },
         11, "Writing of binary segment not supported.\n"},
        {"length of segment 0",
         [&] { table.BinarySegmentLength(kUnknownHandle, 0); }, 11,
         "invalid segment number"},
        {"orbit of an unknown handle",
         [&] { table.ReadOrbitSegment(kUnknownHandle, 0, 1, &orbit); }, 23,
         "No orbit information for `'."},
        {"open for writing", [&] { table.OpenDataset("x.xml", "w"); }, 43,
         "access: w"},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            // ADD_FAILURE rather than FAIL, so the remaining cases still run when one call returns
            // without raising.
            ADD_FAILURE() << c.what << ": no report";
        } catch (const host::ReportedError &error) {
            EXPECT_EQ(error.code, c.code) << c.what;
            EXPECT_EQ(std::string(error.what()), c.message) << c.what;
        }
    }
}

TEST_F(RegisteredTable, drives_open_read_segments_and_close_through_the_table) {
    // Two polarisations on a 40 x 30 product, so the dataset has two channels of that size.
    const rs2gen::ProductOptions options =
        rs2test::SmallProduct("SGF", {"HH", "HV"}, 40, 30);
    const rs2test::GeneratedFolder generated(options);

    FILE *handle = table.OpenDataset(generated.product.productXml.c_str(), "r");
    ASSERT_NE(handle, nullptr);
    int32_t width = 0, height = 0, channels = 0;
    table.RawSizeInfo(handle, &width, &height, &channels);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(table.RawChanType(handle, 1), 3); // uncalibrated detected

    // Channel 2 (HV) at column 5, line 7, and channel 1 (HH) beside it.
    const int32_t list[] = {2, 1};
    float samples[2] = {};
    // The list {2, 1} asks for HV first, and samples come out in list order, so samples[0] matches
    // DetectedSample's zero-based polarisation index 1.
    table.RealChannelRead(handle, 0, 5, 7, 1, 1, samples, 1, 1, 2, list);
    EXPECT_EQ(samples[0], rs2gen::DetectedSample(options, 1, 5, 7));
    EXPECT_EQ(samples[1], rs2gen::DetectedSample(options, 0, 5, 7));

    EXPECT_EQ(table.FindSegment(handle, 214, 0), 1);
    // 81 zeroed bytes, so the name is terminated even if the call writes fewer characters.
    char name[81] = {};
    table.DescribeObject(handle, 0, 1, 0, name);
    EXPECT_STREQ(name, "ProductType: SGF");

    table.CloseDataset(handle);
    // Closed: the handle is unknown again, gets the neutral result, and a
    // second close does nothing.
    EXPECT_EQ(table.FindSegment(handle, 214, 0), -1);
    // A sentinel value that is still there after the read shows that a closed handle's read writes
    // nothing.
    samples[0] = -7.0f;
    table.RealChannelRead(handle, 0, 5, 7, 1, 1, samples, 1, 1, 2, list);
    EXPECT_EQ(samples[0], -7.0f);
    table.CloseDataset(handle);
}
