// The catalogue of broken products (tests/data/broken/cases.txt) run through
// every command of the rs2 tool, and the files no repository can hold (pipes)
// made here.

#include "tests/support/CommandRun.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using rs2test::CommandResult;
using rs2test::Quoted;

const std::string kCatalogue = RS2_SOURCE_DIR "/tests/data/broken";

// How a command must end: its exit code and a text its one error line
// (exit 1 or 2) or its standard output (exit 0) holds; "" holds anywhere.
struct Outcome {
    int exitCode = 0;
    std::string text;
};

struct BrokenCase {
    std::string name;   // the case's folder in the catalogue
    std::string breaks; // what it breaks, for people
    std::map<std::string, Outcome> outcomes; // by command
};

const std::vector<std::string> kCommands = {"info", "export", "quicklook",
                                            "read", "text",   "segments"};

// A line reads "name | breaks | info E TEXT; export E TEXT[; COMMAND E
// TEXT...]". Commands it leaves out end as the one they resemble: text and
// segments read only the description, as info does; read and quicklook
// need the pixels, as export does.
BrokenCase ReadCase(const std::string &line) {
    static const std::regex caseLine(R"(\s*([^|]*?)\s*\|\s*([^|]*?)\s*\|(.*))");
    static const std::regex outcomeText(
        R"(\s*(info|export|quicklook|read|text|segments) (\d+)\s*(.*?)\s*)");
    std::smatch fields;
    if (!std::regex_match(line, fields, caseLine))
        throw std::runtime_error("not \"name | breaks | outcomes\": " + line);
    BrokenCase c{fields[1], fields[2], {}};
    std::istringstream outcomes(fields[3].str());
    for (std::string text; std::getline(outcomes, text, ';');) {
        std::smatch parts;
        if (!std::regex_match(text, parts, outcomeText))
            throw std::runtime_error("no \"COMMAND EXIT\" in: " + line);
        c.outcomes[parts[1]] = Outcome{std::stoi(parts[2]), parts[3]};
    }
    if (c.outcomes.count("info") == 0 || c.outcomes.count("export") == 0)
        throw std::runtime_error("no info or export outcome in: " + line);
    for (const char *command : {"text", "segments"})
        c.outcomes.emplace(command, Outcome{c.outcomes["info"].exitCode, ""});
    for (const char *command : {"read", "quicklook"})
        c.outcomes.emplace(command, Outcome{c.outcomes["export"].exitCode, ""});
    return c;
}

std::vector<BrokenCase> ReadCatalogue() {
    std::ifstream manifest(kCatalogue + "/cases.txt");
    std::vector<BrokenCase> cases;
    for (std::string line; std::getline(manifest, line);)
        if (!line.empty() && line[0] != '#')
            cases.push_back(ReadCase(line));
    return cases;
}

// Runs rs2 in 1 GiB of address space, which serves small products whatever
// they declare (the sanitizers reserve terabytes, so their builds run
// unbounded), ended after a generous limit: a hang fails with exit 124.
CommandResult RunRs2(const std::string &arguments) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string bound;
#else
    const std::string bound =
        "prlimit --as=" + std::to_string(std::int64_t{1} << 30) + " ";
#endif
    return rs2test::RunShell(bound + "timeout 120 " + Quoted(RS2_TOOL) + " " +
                             arguments);
}

// A failure is exit 1 or 2 with the one line "rs2: ...TEXT..." on stderr; a
// success may warn in one line, and prints TEXT.
void ExpectOutcome(const CommandResult &run, const Outcome &expected) {
    ASSERT_EQ(run.exitCode, expected.exitCode)
        << "stderr: " << run.errors << "stdout: " << run.output;
    const bool failed = expected.exitCode != 0;
    if (failed || !run.errors.empty()) {
        EXPECT_EQ(run.errors.rfind(failed ? "rs2: " : "rs2: warning: ", 0), 0u)
            << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
    EXPECT_NE((failed ? run.errors : run.output).find(expected.text),
              std::string::npos)
        << run.errors << run.output;
}

rs2gen::ProductOptions CaseOptions() {
    rs2gen::ProductOptions options;
    options.width = 16;
    options.height = 12;
    return options;
}

// Writes the valid product into root/name and copies the case's files over
// it, links as links: where they lead is what a case tests.
std::string PrepareCase(const std::string &name, const fs::path &root) {
    const fs::path folder = root / name;
    rs2gen::GenerateProduct(folder.string(), CaseOptions());
    const fs::path source = fs::path(kCatalogue) / name;
    for (const auto &entry : fs::recursive_directory_iterator(source)) {
        const fs::path target =
            folder / entry.path().lexically_relative(source);
        if (entry.is_symlink()) {
            fs::remove(target);
            fs::copy_symlink(entry.path(), target);
        } else if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(entry.path(), target,
                          fs::copy_options::overwrite_existing);
        }
    }
    return folder.string();
}

// What a folder holds, file by file: no command may change any of it.
std::map<std::string, std::string> FolderContents(const std::string &folder) {
    std::map<std::string, std::string> contents;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            contents[entry.path().string()] =
                rs2test::FileText(entry.path().string());
    return contents;
}

std::string Arguments(const std::string &command, const std::string &folder,
                      const std::string &out) {
    const std::string name = Quoted(folder + "/product.xml?c=sigma");
    if (command == "export")
        return "export " + name + " " + Quoted(out + "/out.tif");
    if (command == "quicklook")
        return "quicklook " + name + " " + Quoted(out + "/out.png");
    if (command == "read")
        return "read " + name + " --window 0 0 2 2 --json";
    return command + " " + name;
}

TEST(BrokenProducts, every_command_ends_on_every_case_as_its_manifest_says) {
    rs2test::TempDir top;
    // Folder names are bytes: a space and bytes that are not UTF-8 must not
    // keep any case from ending as it would elsewhere.
    const fs::path root = fs::path(top.Path()) / "caf\xE9 \xFF";
    std::set<std::string> listed;
    for (const BrokenCase &c : ReadCatalogue()) {
        SCOPED_TRACE(c.name + ": " + c.breaks);
        listed.insert(c.name);
        const std::string folder = PrepareCase(c.name, root);
        const auto before = FolderContents(folder);
        for (const std::string &command : kCommands) {
            SCOPED_TRACE(command);
            const Outcome &expected = c.outcomes.at(command);
            rs2test::TempDir out;
            ExpectOutcome(RunRs2(Arguments(command, folder, out.Path())),
                          expected);
            // A failed command leaves nothing, a part file least of all.
            const size_t left = rs2test::FolderEntries(out.Path()).size();
            EXPECT_LE(left, expected.exitCode == 0 ? 1u : 0u);
        }
        EXPECT_TRUE(FolderContents(folder) == before) << "inputs changed";
    }
    for (const auto &entry : fs::directory_iterator(kCatalogue)) {
        if (entry.is_directory()) {
            EXPECT_EQ(listed.count(entry.path().filename().string()), 1u)
                << entry.path() << " has no line in cases.txt";
        }
    }
}

// Only regular files are read: a pipe named like a product file would block
// the open until some writer came.
TEST(RegularFiles, a_pipe_or_folder_in_place_of_a_product_file_is_refused) {
    const char *const plain = "product.xml";
    const char *const sigma = "product.xml?c=sigma";
    const struct {
        const char *file;
        bool pipe; // else a folder
        const char *dataset;
        Outcome info;
    } cases[] = {
        {"lutSigma.xml", true, sigma, {0, "can not be found"}},
        {"ProductDescription.self", true, plain, {0, "16 x 12"}},
        {"imagery_HH.tif",
         true,
         plain,
         {0, "imagery_HH.tif: not a regular file"}},
        {"product.xml", true, plain, {1, "not a regular file"}},
        {"product.xml", false, plain, {1, "no product.xml in"}},
        // The calibrated name is no file name: the host offers it to the
        // driver, which reads no product description from a pipe.
        {"product.xml", true, sigma, {1, "not a dataset the driver"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.pipe ? " pipe " : " folder ") +
                     c.dataset);
        const rs2test::GeneratedFolder generated(CaseOptions());
        const std::string path = generated.folder.File(c.file);
        fs::remove(path);
        if (c.pipe)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        else
            fs::create_directory(path);
        ExpectOutcome(
            RunRs2("info " + Quoted(generated.folder.File(c.dataset))), c.info);
    }
}

} // namespace
