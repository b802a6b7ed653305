#include "tools/rs2/DatasetPaths.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr char kFileScheme[] = "file://";
constexpr char kCalibrationSuffix[] = ":calibration type:";

bool StartsWithIgnoringCase(const std::string &text, size_t at,
                            const std::string &prefix) {
    // The subtraction is unsigned, so at must not exceed text.size().
    if (text.size() - at < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin() + at,
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%20" and its kind become the bytes they encode; a '%' that starts no
// escape stays as it is.
std::string PercentDecoded(const std::string &text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must exist after the '%': "a%20b" gives "a b", while "%zz" and a
        // trailing "%2" stay as written.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// file:///abs/path and file://localhost/abs/path name /abs/path.
std::string UriPath(const std::string &uri) {
    const size_t pathStart = uri.find('/', sizeof kFileScheme - 1);
    // A URI with no path gives "", which callers read as a file they cannot tell.
    if (pathStart == std::string::npos)
        return "";
    const size_t pathEnd = uri.find_first_of("?#", pathStart);
    // When neither '?' nor '#' follows, the length wraps to take the rest of the URI.
    return PercentDecoded(uri.substr(pathStart, pathEnd - pathStart));
}

bool IsDirectory(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file a product folder is opened by.
constexpr const char *kProductDescription = "product.xml";

bool Exists(const std::string &path) {
    struct stat info {};
    // An empty path counts as absent without calling stat; a failing stat leaves errno for
    // RequireExistingFile.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string FilePartOf(const std::string &name) {
    if (StartsWithIgnoringCase(name, 0, kFileScheme))
        return UriPath(name);
    if (name.find("://") != std::string::npos)
        return "";
    const size_t query = name.find('?');
    // A query cuts the name at the first '?': "dir/p.xml?c=sigma" gives "dir/p.xml".
    if (query != std::string::npos)
        return name.substr(0, query);
    const size_t slash = name.rfind('/');
    // The search starts at the last '/', so colons in folder names never count:
    // "a:b/p.xml:Calibration Type:Sigma Nought" gives "a:b/p.xml".
    for (size_t colon = name.find(':', slash == std::string::npos ? 0 : slash);
         colon != std::string::npos; colon = name.find(':', colon + 1))
        if (StartsWithIgnoringCase(name, colon, kCalibrationSuffix))
            return name.substr(0, colon);
    return name;
}

void RequireExistingFile(const std::string &name) {
    const std::string path = FilePartOf(name);
    // The whole name is tried first, so a file whose own name contains '?' or the suffix still
    // counts; an empty file part passes unchecked.
    if (path.empty() || Exists(name) || Exists(path))
        return;
    // errno comes from the stat of the file part; other failures return without throwing.
    if (errno == ENOENT || errno == ENOTDIR)
        throw std::runtime_error("cannot open " + path + ": no such file");
}

std::string TidyPath(const std::string &path) {
    std::string tidy;
    for (size_t i = 0; i < path.size(); ++i) {
        // The test looks at what was kept, not at the input: "a//./b" keeps "a/", skips the second
        // '/', skips "./", then gives "a/b". A leading "./" stays, as nothing precedes it.
        const bool afterSlash = !tidy.empty() && tidy.back() == '/';
        if (afterSlash && path[i] == '/')
            continue;
        if (afterSlash && path.compare(i, 2, "./") == 0) {
            ++i;
            continue;
        }
        tidy += path[i];
    }
    return tidy;
}

std::vector<LookupTableName> LookupTableNames(const host::Raster &raster) {
    // Built once on first call; group 1 is the attribute text and group 2 the file name. Only
    // elements opened and closed on one line match.
    static const std::regex element(
        "<lookupTable([^>]*)>([^<]+)</lookupTable>");
    std::vector<LookupTableName> tables;
    for (const std::string &line : raster.TextLines()) {
        if (line.find("<lookupTable") == std::string::npos)
            continue; // the quick test spares the regex most lines
        for (std::sregex_iterator match(line.begin(), line.end(), element), end;
             match != end; ++match)
            tables.push_back({(*match)[1].str(), (*match)[2].str()});
    }
    return tables;
}

std::string ProductFolderResolved(const std::string &name) {
    // Names with a scheme are returned unchanged.
    if (name.find("://") != std::string::npos)
        return name;
    size_t end = std::string::npos;
    // Three forms are tried in turn: the whole name as a folder, the part before '?', then the
    // part before the first ':' after the last '/'.
    if (IsDirectory(name)) {
        end = name.size();
    } else if (const size_t query = name.find('?');
               query != std::string::npos &&
               IsDirectory(name.substr(0, query))) {
        end = query;
    } else {
        const size_t slash = name.rfind('/');
        const size_t colon =
            name.find(':', slash == std::string::npos ? 0 : slash + 1);
        if (colon != std::string::npos && IsDirectory(name.substr(0, colon)))
            end = colon;
    }
    if (end == std::string::npos)
        return name;
    std::string folder = name.substr(0, end);
    std::string product = folder;
    // A trailing '/' is not doubled: "dir/" gives "dir/product.xml".
    if (product.empty() || product.back() != '/')
        product += '/';
    product += kProductDescription;
    // A folder without a regular product.xml is refused here rather than passed on.
    if (!IsRegularFile(product))
        throw host::Error(host::kErrNoDataset,
                          "no " + std::string(kProductDescription) + " in " +
                              folder);
    // The choice is carried over unchanged: "dir?c=sigma" gives "dir/product.xml?c=sigma", and
    // "dir:Calibration Type:Sigma Nought" gives "dir/product.xml:Calibration Type:Sigma Nought".
    return product + name.substr(end);
}
