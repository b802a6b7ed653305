#include "host/ErrorReports.hpp"
#include "host/Exception.hpp"
#include "host/XmlUtil.hpp"
#include "model/ZirOdi2CalibImage.hpp"
#include "product/ProductReader.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A TCP port on the loopback interface that counts as touched when anything
// connected to it.
class LoopbackListener {
  public:
    LoopbackListener() : socketFd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto *raw = reinterpret_cast<sockaddr *>(&address);
        if (socketFd < 0 || bind(socketFd, raw, length) != 0 ||
            listen(socketFd, 4) != 0 || getsockname(socketFd, raw, &length))
            throw std::runtime_error("no loopback listener");
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(socketFd); }
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    std::string Url(const std::string &file) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + file;
    }
    bool Contacted() const {
        pollfd pending{socketFd, POLLIN, 0};
        return poll(&pending, 1, 0) > 0;
    }

  private:
    int socketFd;
    int port = 0;
};

using rs2test::GeneratedFolder;
using rs2test::WriteFile;

// A small generated product whose files the tests replace.
GeneratedFolder SmallFolder() {
    return GeneratedFolder(rs2test::SmallProduct());
}

// The message LoadProduct reports for the product, "" when it loads.
std::string LoadFailure(const GeneratedFolder &folder, const char *option) {
    ProductReader reader;
    try {
        std::unique_ptr<ZirOdi2CalibImage> model(
            LoadProduct(reader, folder.product.productXml.c_str(), option));
        return model ? "" : "no model";
    } catch (const host::ReportedError &report) {
        return report.what();
    } catch (const orv::Exception &exception) {
        return exception.what();
    }
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Entities, local ones and expansions included, and nesting are refused by
// the broken-product cases; here a reference that would reach out over the
// network must be refused before any connection is made.
TEST(HostileXml, remote_references_are_refused_without_a_connection) {
    LoopbackListener listener;
    const std::string entity =
        "<!DOCTYPE product [<!ENTITY x SYSTEM \"" + listener.Url("entity") +
        "\">]>\n<product><productType>&x;</productType></product>\n";
    const std::string dtd = "<!DOCTYPE product SYSTEM \"" +
                            listener.Url("dtd") +
                            "\">\n<product><productType>SGF</productType>"
                            "</product>\n";
    for (const std::string &text : {entity, dtd}) {
        const GeneratedFolder folder = SmallFolder();
        const std::string path = folder.folder.Write("product.xml", text);
        const int platform = ORV_XMLUtil::InitializeCount();
        const std::string failure = LoadFailure(folder, "sigma");
        EXPECT_TRUE(Contains(failure, "Refused " + path)) << failure;
        EXPECT_EQ(ORV_XMLUtil::InitializeCount(), platform);
    }
    EXPECT_FALSE(listener.Contacted());
}

// Files far larger than any real one are refused without being read, so a
// sparse file of a few GiB costs neither the memory nor the time of its
// size.
TEST(HostileXml, files_past_their_size_limit_are_refused_unread) {
    constexpr std::uintmax_t kSparseSize = 3ull << 30;
    const struct Case {
        const char *file;
        const char *failure; // of the load; "" when it loads
        const char *warning; // a warning the load gives; "" for none
        const char *calibration;
    } cases[] = {
        {"product.xml", ": it holds more than 48 MiB", "", ""},
        {"lutSigma.xml", "", " holds more than 64 MiB", "None"},
        {"ProductDescription.self", "", " holds more than 16 MiB",
         "Sigma Nought"},
    };
    for (const Case &c : cases) {
        const GeneratedFolder folder = SmallFolder();
        const std::string path = folder.folder.Write(c.file, "<lut/>");
        std::filesystem::resize_file(path, kSparseSize);
        host::ClearWarnings();
        ProductReader reader;
        try {
            std::unique_ptr<ZirOdi2CalibImage> model(LoadProduct(
                reader, folder.product.productXml.c_str(), "sigma"));
            ASSERT_NE(model, nullptr) << c.file;
            EXPECT_STREQ(c.failure, "") << c.file;
            EXPECT_STREQ(model->GetCalibrationType(), c.calibration);
        } catch (const host::ReportedError &report) {
            EXPECT_TRUE(Contains(report.what(), "Refused " + path + c.failure))
                << report.what();
        }
        const std::vector<std::string> warnings = host::Warnings();
        const bool warned =
            std::any_of(warnings.begin(), warnings.end(), [&](const auto &w) {
                return Contains(w, path + c.warning);
            });
        EXPECT_EQ(warned, *c.warning != '\0') << c.file;
    }
}

} // namespace
