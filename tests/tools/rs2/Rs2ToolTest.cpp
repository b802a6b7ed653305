/*
 * Tests the rs2 tool end to end: each test makes a product with the generator in a temporary
 * folder, runs rs2 through the shell, and checks the exit code, stdout, stderr and the files left
 * behind. ToolOnProduct gives every test of its own a fresh 24 by 16 product with two
 * polarizations and a side file. The tests cover info's JSON members and plain text, read's
 * samples compared with the generator's own DetectedSample, and exit codes: 2 for bad usage and 1
 * for failures. They also cover the targets that export and quicklook refuse, a calibration whose
 * table is absent, and when sample may replace a folder.
 */
#include "tests/support/CommandRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using rs2test::CommandResult;
using rs2test::ExpectOneLine;
using rs2test::Quoted;
using rs2test::Rs2;

// The stream is a temporary, so it is closed at the end of the statement and the text is on disk
// before the next step links, reads or chmods the file.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

// Members are built in declaration order, so the TempDir exists before SetUp asks for its path.
class ToolOnProduct : public ::testing::Test {
  protected:
    void SetUp() override {
        // The options stay in the fixture after generation, because a test can recompute the
        // expected samples from them, as read_json does.
        options.polarizations = {"HH", "HV"};
        options.width = 24;
        options.height = 16;
        options.sideFile = true;
        product = rs2gen::GenerateProduct(folder.Path(), options);
    }
    rs2test::TempDir folder;
    rs2gen::ProductOptions options;
    rs2gen::GeneratedProduct product;
};

} // namespace

// The name carries a "?c=sigma" calibration query. The name member must keep it, while the other
// members describe the product itself.
TEST_F(ToolOnProduct, info_json_keeps_its_contract) {
    rs2test::CommandResult result =
        Rs2("info --json " + Quoted(product.productXml + "?c=sigma"));
    ASSERT_EQ(result.exitCode, 0);
    nlohmann::json info = nlohmann::json::parse(result.output);
    for (const char *member :
         {"name", "width", "height", "object_name", "channels", "metadata",
          "projection", "gcps", "segments", "calibration_types", "files",
          "incidence", "orbit", "rpc", "warnings"})
        EXPECT_TRUE(info.contains(member)) << member;
    EXPECT_EQ(info["width"], 24);
    EXPECT_EQ(info["height"], 16);
    EXPECT_EQ(info["object_name"], "ProductType: SGF");
    ASSERT_EQ(info["channels"].size(), 2u);
    EXPECT_EQ(info["channels"][0]["type"], 4); // calibrated detected
    EXPECT_EQ(info["channels"][1]["description"], "HV detected data");
    EXPECT_EQ(info["segments"].size(), 5u);
    EXPECT_EQ(info["calibration_types"].back(), ":Calibration Type:None");
    // One incidence value per column of the 24-pixel width.
    EXPECT_EQ(info["incidence"]["values"].size(), 24u);
    EXPECT_EQ(info["projection"]["code"], 2); // UTM
    EXPECT_FALSE(info["orbit"].is_null());
    EXPECT_FALSE(info["rpc"].is_null());
    EXPECT_NE(info["name"].get<std::string>().find("c=sigma"),
              std::string::npos);
}

TEST_F(ToolOnProduct, read_json_gives_the_stored_samples) {
    rs2test::CommandResult result =
        Rs2("read --json " + Quoted(product.productXml) +
            " --window 3 2 4 3 --size 2 3 --channels 2");
    ASSERT_EQ(result.exitCode, 0);
    nlohmann::json read = nlohmann::json::parse(result.output);
    EXPECT_EQ(read["type"], 3);
    // The 2 by 3 output is row-major, six samples in all. For x = 1 the source column is 3 +
    // floor(1 * 4 / 2) = 5, which is what 3 + 2 * x gives. The window is 3 rows high and so is the
    // output, so row y reads source row 2 + y. Channel 2 is index 1 to DetectedSample.
    ASSERT_EQ(read["data"].size(), 6u);
    // Output column k reads source column 3 + floor(k * 4 / 2).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(read["data"][y * 2 + x],
                      rs2gen::DetectedSample(options, 1, 3 + 2 * x, 2 + y))
                << x << "," << y;
}

// info reads as plain text with fixed decimals and tidy paths; text gives
// the product description as it is.
TEST_F(ToolOnProduct, info_and_text_print_plain_text) {
    // The doubled trailing separator is there so that the check for "//imagery" below can show
    // that printed paths are tidied.
    const CommandResult text = Rs2("info " + Quoted(folder.Path() + "//"));
    ASSERT_EQ(text.exitCode, 0) << text.errors;
    for (const char *shown :
         {"incidence near (deg)   36.40\n", "UTM 10 U D000 (EPSG:32610)",
          "HH detected data (int32)", "/imagery_HH.tif"})
        EXPECT_NE(text.output.find(shown), std::string::npos) << shown;
    EXPECT_EQ(text.output.find("//imagery"), std::string::npos);
    // A calibration chosen after another query member is still chosen.
    const CommandResult chosen =
        Rs2("info " + Quoted(product.productXml + "?x=1&c=beta"));
    EXPECT_NE(chosen.output.find("applied                Beta0\n"),
              std::string::npos)
        << chosen.output;
    const CommandResult description = Rs2("text " + Quoted(product.productXml));
    ASSERT_EQ(description.exitCode, 0);
    // rfind at position 0 only matches a prefix, so this checks that the output starts with the
    // XML declaration.
    EXPECT_EQ(description.output.rfind("<?xml", 0), 0u);
    EXPECT_NE(description.output.find("<productType>SGF</productType>"),
              std::string::npos);
}

// Bad usage exits 2, a failure 1, each told in one line (text: part of it;
// empty: any line).
TEST_F(ToolOnProduct, refusals_exit_2_for_bad_usage_and_1_for_failures) {
    // The trailing space lets options be appended directly.
    const std::string p = Quoted(product.productXml) + " ";
    const std::string absent = folder.File("absent.xml");
    // An empty text matches any single line, because find("") returns 0. Worked cases: a window at
    // column 20 that is 10 wide ends at 30, past the 24-pixel width. The product has 2 channels,
    // so channel 3 is refused. sigma0 is no known calibration name, which is a failure rather than
    // a usage error. A file URI with a query must still name the decoded path in its message.
    const struct {
        std::string arguments;
        int exitCode;
        std::string text;
    } cases[] = {
        {"info", 2, ""},              // NAME missing
        {"frobnicate", 2, ""},        // no command
        {"read " + p, 2, "--window"}, // missing
        {"read " + p + "--window 20 0 10 1", 2, "does not lie within"},
        {"read " + p + "--window 0 0 2 2 --channels 3", 2, "channel 3"},
        {"read " + p + "--window 0 0 2 2 --size 0 2", 2,
         "--size: \"0\" is no size"},
        {"read " + Quoted(product.productXml + "?c=sigma") +
             " --window 0 0 1 1 --int",
         2, "--int"},
        {"info " + Quoted(product.productXml + "?c=sigma0"), 1, "sigma0"},
        {"info " + Quoted(absent), 1, "cannot open " + absent + ": no such"},
        {"info " + Quoted("file://" + absent + "?c=beta"), 1,
         "cannot open " + absent + ": no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = Rs2(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        ExpectOneLine(result, c.text);
    }
}

TEST(OutputTargets, only_absent_or_writable_regular_files_are_replaced) {
    rs2test::TempDir product, out;
    rs2gen::ProductOptions options;
    options.polarizations = {"HH", "HV"};
    options.width = 16;
    options.height = 12;
    options.sideFile = true;
    const rs2gen::GeneratedProduct generated =
        rs2gen::GenerateProduct(product.Path(), options);
    // Each refused target is a different kind of file, and each one is expected to give its own
    // reason in the message.
    ASSERT_EQ(mkfifo(out.File("fifo").c_str(), 0644), 0);
    WriteText(out.File("kept.tif"), "keep");
    fs::create_symlink(out.File("kept.tif"), out.File("link.tif"));
    WriteText(out.File("read-only.tif"), "keep");
    fs::permissions(out.File("read-only.tif"), fs::perms::owner_read);
    fs::create_directory(out.File("folder"));
    // A hard link gives the dataset's own table a second name in the output folder. The expected
    // refusal shows that the check goes by the file itself, not by its path.
    fs::create_hard_link(product.File("lutSigma.xml"), out.File("table.xml"));
    const std::pair<std::string, std::string> refused[] = {
        {out.File("fifo"), "it is a FIFO"},
        {out.File("link.tif"), "it is a symbolic link"},
        {out.File("read-only.tif"), "it is read-only"},
        {out.File("folder"), "it is a directory"},
        {out.File("table.xml"), "it is the dataset's own file"},
        {generated.productXml, "it is the dataset's own file"},
        {generated.imageFiles[0], "it is the dataset's own file"},
        {product.File("ProductDescription.self"),
         "it is the dataset's own file"},
    };
    // The image is snapshotted so the test can prove that a refused write left the dataset's own
    // image untouched.
    const std::string before = rs2test::FileText(generated.imageFiles[0]);
    // Both writing commands go through the same target checks, so each one is run against every
    // refused target.
    for (const char *command : {"export", "quicklook"})
        for (const auto &[target, why] : refused) {
            SCOPED_TRACE(std::string(command) + " " + target);
            const CommandResult result =
                Rs2(std::string(command) + " " + Quoted(product.Path()) + " " +
                    Quoted(target));
            EXPECT_EQ(result.exitCode, 1);
            ExpectOneLine(result, "cannot write " + target + ": " + why);
        }
    EXPECT_TRUE(fs::is_fifo(out.File("fifo")));
    EXPECT_TRUE(fs::is_symlink(out.File("link.tif")));
    EXPECT_EQ(rs2test::FileText(out.File("kept.tif")), "keep");
    EXPECT_EQ(rs2test::FileText(out.File("read-only.tif")), "keep");
    EXPECT_EQ(rs2test::FileText(generated.imageFiles[0]), before);
    // The six entries are the fifo, kept.tif, link.tif, read-only.tif, folder and table.xml. The
    // count shows that no refusal left a new or partial file behind.
    EXPECT_EQ(rs2test::FolderEntries(out.Path()).size(), 6u);

    // A writable regular file is replaced by the output.
    EXPECT_EQ(Rs2("export " + Quoted(product.Path()) + " " +
                  Quoted(out.File("kept.tif")))
                  .exitCode,
              0);
    // Only the content is compared, because any successful export differs from the four bytes
    // "keep".
    EXPECT_NE(rs2test::FileText(out.File("kept.tif")), "keep");
}

// A calibration asked for but without its table is refused where it would
// shape written values, and only warned about where values are shown.
TEST(Calibration, a_calibration_asked_for_is_applied_or_refused) {
    // The product is generated without lookup tables, so asking for sigma names a table file that
    // does not exist.
    rs2test::TempDir product, out;
    rs2gen::ProductOptions options;
    options.lookupTables = false;
    rs2gen::GenerateProduct(product.Path(), options);
    const std::string name = Quoted(product.Path() + "?c=sigma");
    const std::string target = " " + Quoted(out.File("out"));
    const std::string noTable = "Sigma Nought calibration not applied: The "
                                "specified LUT file " +
                                product.File("lutSigma.xml");
    // An empty errors value means stderr must be empty, and an empty output matches any stdout.
    // The one case that succeeds in writing into the shared out folder comes last, so the earlier
    // failure cases can still expect that folder to be empty.
    const struct {
        std::string arguments;
        int exitCode;
        std::string errors; // the one line on stderr
        std::string output; // part of stdout
    } cases[] = {
        {"export " + name + target + " --db", 1, noTable, ""},
        {"quicklook " + name + target, 1, noTable, ""},
        {"export " + Quoted(product.Path()) + target + " --calibration beta", 1,
         "Beta Nought calibration not applied", ""},
        {"read " + name + " --window 0 0 1 1", 0, "rs2: warning: " + noTable,
         ""},
        {"info " + name, 0, "rs2: warning: " + noTable, "None (" + noTable},
        {"export " + Quoted(product.Path() + "?c=none") + target, 0, "",
         "int32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = Rs2(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.errors.empty()) {
            EXPECT_EQ(result.errors, "");
        } else {
            ExpectOneLine(result, c.errors);
        }
        EXPECT_NE(result.output.find(c.output), std::string::npos)
            << result.output;
        // A refused calibration must be refused before any output file is made.
        if (c.exitCode != 0) {
            EXPECT_TRUE(rs2test::FolderEntries(out.Path()).empty());
        }
    }
}

// An empty folder takes a new sample product. A folder with files in it is refused without --force
// and overwritten with it.
TEST(SampleCommand, a_folder_that_holds_files_is_replaced_only_by_force) {
    rs2test::TempDir folder;
    fs::create_directory(folder.File("empty"));
    fs::create_directory(folder.File("full"));
    WriteText(folder.File("full/product.xml"), "mine");
    const std::string full = Quoted(folder.File("full"));
    // A --size of 7x5 gives width 7 and height 5, which info then reports back.
    EXPECT_EQ(Rs2("sample --size 7x5 " + Quoted(folder.File("empty"))).exitCode,
              0);
    const nlohmann::json info = nlohmann::json::parse(
        Rs2("info --json " + Quoted(folder.File("empty"))).output);
    EXPECT_EQ(info["width"], 7);
    EXPECT_EQ(info["height"], 5);
    const CommandResult refused = Rs2("sample " + full);
    EXPECT_EQ(refused.exitCode, 1);
    ExpectOneLine(refused, "is not empty; give --force");
    EXPECT_EQ(rs2test::FileText(folder.File("full/product.xml")), "mine");
    EXPECT_EQ(Rs2("sample --force " + full).exitCode, 0);
    EXPECT_NE(rs2test::FileText(folder.File("full/product.xml")), "mine");
}
