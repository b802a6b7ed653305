/*
 * Helpers the rs2 commands share to turn command-line input into an opened dataset and checked
 * requests. They open a dataset by name after resolving a product folder, add a --calibration
 * choice to a name, and check channel lists, windows and pixel sizes against the raster, reporting
 * bad input as CLI::ValidationError. They also read first-level metadata entries and use the
 * host's warning list: ForgetOpenWarnings clears it once the dataset is open, so
 * RequireCompleteReads, run after reads, sees only warnings those reads raised.
 */
#include "tools/rs2/DatasetChoice.hpp"

#include "tools/rs2/DatasetPaths.hpp"

#include "host/core/ErrorReports.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace {

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A name chooses a calibration by a "c" query member or by the
// ":Calibration Type:" suffix.
bool ChoosesCalibration(const std::string &name) {
    // Lower-casing first lets "C=" and any capitalisation of the suffix count as a choice.
    const std::string lower = LowerCase(name);
    const size_t query = lower.find('?');
    if (query != std::string::npos) {
        // The leading '&' lets the first member match "&c=" like later ones, and keeps a member
        // such as "abc=" from matching; "p.xml?C=Sigma" becomes "&c=sigma" and is found.
        const std::string members = "&" + lower.substr(query + 1);
        if (members.find("&c=") != std::string::npos)
            return true;
    }
    return lower.find(":calibration type:") != std::string::npos;
}

} // namespace

host::Raster OpenDataset(const std::string &name) {
    // Checking first makes a name that names nothing fail with the "no such file" message before
    // the host is asked to open it.
    RequireExistingFile(name);
    return host::OpenRaster(ProductFolderResolved(name));
}

void AddCalibrationOption(CLI::App *command, std::string &calibration) {
    command
        ->add_option("--calibration", calibration,
                     "sigma, beta or gamma (default: as the name chooses; "
                     "uncalibrated without a choice)")
        ->check(CLI::IsMember({"sigma", "beta", "gamma"}, CLI::ignore_case));
}

std::string NameWithCalibration(const std::string &name,
                                const std::string &calibration) {
    // Without --calibration the name is used as given, with whatever choice it already carries.
    if (calibration.empty())
        return name;
    // A second choice is refused rather than letting one override the other.
    if (ChoosesCalibration(name))
        throw CLI::ValidationError(
            "--calibration", "the name " + name +
                                 " already chooses a calibration; give one "
                                 "choice only");
    // The member joins an existing query with '&' or starts one with '?': "dir" with "Sigma" gives
    // "dir?c=sigma", and "dir?x=1" gives "dir?x=1&c=sigma".
    const char separator = name.find('?') == std::string::npos ? '?' : '&';
    return name + separator + "c=" + LowerCase(calibration);
}

std::vector<int32_t> ChosenChannels(const host::Raster &raster,
                                    std::vector<int32_t> channels,
                                    const std::string &option) {
    // An empty list means every channel, numbered from 1: for three channels, {1, 2, 3}.
    if (channels.empty()) {
        channels.resize(raster.ChannelCount());
        std::iota(channels.begin(), channels.end(), 1);
    }
    for (int32_t channel : channels)
        if (channel < 1 || channel > raster.ChannelCount())
            throw CLI::ValidationError(
                option, "channel " + std::to_string(channel) +
                            " does not exist (the dataset has " +
                            std::to_string(raster.ChannelCount()) + ")");
    return channels;
}

void RequirePixels(const host::Raster &raster, const std::string &purpose) {
    // Any zero dimension is refused, so callers can size buffers and loops from these values.
    if (raster.Width() < 1 || raster.Height() < 1 || raster.ChannelCount() < 1)
        throw std::runtime_error("the dataset has no pixels to " + purpose +
                                 " (" + std::to_string(raster.Width()) + " x " +
                                 std::to_string(raster.Height()) + ", " +
                                 std::to_string(raster.ChannelCount()) +
                                 " channels)");
}

host::Window CheckedWindow(const host::Raster &raster,
                           const std::vector<int32_t> &w,
                           const std::string &option) {
    // An empty list means the whole raster; otherwise the four entries are read as X Y W H.
    if (w.empty())
        return {0, 0, raster.Width(), raster.Height()};
    if (w[2] < 1 || w[3] < 1)
        throw CLI::ValidationError(option,
                                   "width and height must be at least 1");
    // Subtracting from the raster size rather than adding X to W keeps the test from overflowing,
    // and X and Y are known to be non-negative by then. For width 100, X 90 and W 20: 20 > 10,
    // refused.
    if (w[0] < 0 || w[1] < 0 || w[2] > raster.Width() - w[0] ||
        w[3] > raster.Height() - w[1])
        throw CLI::ValidationError(
            option,
            "window " + std::to_string(w[0]) + " " + std::to_string(w[1]) +
                " " + std::to_string(w[2]) + " " + std::to_string(w[3]) +
                " does not lie within the " + std::to_string(raster.Width()) +
                " x " + std::to_string(raster.Height()) + " raster");
    return {w[0], w[1], w[2], w[3]};
}

CLI::Validator PositivePixels() {
    return CLI::Validator(
        [](const std::string &text) {
            long long value = 0;
            size_t used = 0;
            try {
                // stoll throws on text without digits or out of range; used = 0 then makes the
                // check below fail.
                value = std::stoll(text, &used);
            } catch (const std::exception &) {
                used = 0;
            }
            // Requiring every character consumed refuses trailing text such as "12px"; the upper
            // bound keeps the value within int32.
            if (used == text.size() && used > 0 && value >= 1 &&
                value <= INT32_MAX)
                return std::string();
            return "\"" + text +
                   "\" is no size: give whole pixels of at least 1";
        },
        "PIXELS");
}

std::string MetadataValue(const host::Raster &raster, const std::string &key) {
    // The first entry with the key wins; an absent key gives "", like an empty value.
    for (const auto &[entryKey, value] : raster.Metadata(1))
        if (entryKey == key)
            return value;
    return "";
}

void ForgetOpenWarnings() { host::ClearWarnings(); }

void RequireCompleteReads() {
    // Any warning at all counts as an incomplete read; only the first is quoted.
    const std::vector<std::string> warnings = host::Warnings();
    if (!warnings.empty())
        throw std::runtime_error("not every pixel could be read: " +
                                 warnings.front());
}
