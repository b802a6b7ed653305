/*
 * Tests query-string editing and the conversion between local file URIs and file names.
 * QueryComponents keeps its pairs in insertion order, and URI::SetQueryComponents returns a new
 * URI whose query comes only from the given components, leaving the source URI as it was. A File
 * built from a URI accepts the file scheme with an empty or localhost host, or a relative
 * reference. It percent-decodes the path and moves a trailing ':'-separated part into the extended
 * info. Any other scheme or host throws orv::Exception. ToURI percent-encodes the characters that
 * would otherwise be read as URI syntax.
 */
#include "host/core/Exception.hpp"
#include "host/fileio/File.hpp"
#include "host/fileio/QueryComponents.hpp"
#include "host/fileio/URI.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using orv::core::fileio::File;
using orv::core::fileio::QueryComponents;
using orv::core::fileio::URI;

TEST(QueryComponents, set_pair_replaces_the_first_and_drops_later_ones) {
    QueryComponents query;
    query.AddPair("c", "Sigma Nought");
    query.AddPair("x", "1");
    query.AddPair("c", "beta");
    // SetPair replaces the first "c" and removes the later one. For "d", which is absent, it
    // appends a new pair.
    query.SetPair("c", "Sigma");
    query.SetPair("d", "2");
    EXPECT_EQ(query.Pairs(), (std::vector<QueryComponents::Pair>{
                                 {"c", "Sigma"}, {"x", "1"}, {"d", "2"}}));

    // The base query's encoded values, such as x=a%20b, do not survive: the new query is built
    // entirely from `query`.
    URI base("file:///tmp/p.xml?c=Sigma%20Nought&x=a%20b");
    std::unique_ptr<URI> changed = base.SetQueryComponents(query);
    EXPECT_EQ(changed->ToString(), "file:///tmp/p.xml?c=Sigma&x=1&d=2");
    // The source URI's query is unchanged, and its value comes back percent-decoded.
    EXPECT_EQ(base.GetFirstValue("c"), "Sigma Nought");
}

TEST(File, local_file_uris_convert_to_decoded_names) {
    struct Case {
        const char *text;
        const char *fileName;
        const char *extendedInfo;
    } cases[] = {
        {"file:///tmp/a%20b/product.xml?c=beta", "/tmp/a b/product.xml", ""},
        {"file://LocalHost/data/product.xml", "/data/product.xml", ""},
        {"file:///data/a+b/p.xml", "/data/a+b/p.xml", ""},
        {"file:///data/caf%C3%A9/p.xml", "/data/caf\xC3\xA9/p.xml", ""},
        {"file:///data/p.xml:Calibration%20Type:Beta", "/data/p.xml",
         ":Calibration Type:Beta"},
        {"dir/product.xml?c=sigma", "dir/product.xml", ""},
    };
    for (const Case &c : cases) {
        // Braces make this an object initialised from a URI rather than a declaration.
        File file{URI(c.text)};
        EXPECT_EQ(file.GetFileName(), c.fileName) << c.text;
        EXPECT_EQ(file.GetExtendedInfo(), c.extendedInfo) << c.text;
    }
}

TEST(File, other_schemes_and_hosts_do_not_convert) {
    for (const char *text :
         {"http://example.org/product.xml", "ftp://h/product.xml",
          "file://server/share/product.xml", "//server/share/p.xml?c=1"}) {
        // A named host other than localhost is refused, and so is a network-path reference with no
        // scheme.
        EXPECT_THROW(File{URI(text)}, orv::Exception) << text;
    }
}

TEST(File, file_uri_round_trip_keeps_the_name) {
    struct Case {
        const char *name;
        const char *uri;
    } cases[] = {
        {"/tmp/a b/product.xml", "file:///tmp/a%20b/product.xml"},
        {"/data/caf\xC3\xA9/p.xml", "file:///data/caf%C3%A9/p.xml"},
        {"/data/100%/a+b#c?d/p.xml", "file:///data/100%25/a%2Bb%23c%3Fd/p.xml"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<URI> uri = File(c.name).ToURI();
        EXPECT_EQ(uri->ToString(), c.uri);
        // Turning the URI back into a File must give exactly the original name.
        EXPECT_EQ(File(*uri).GetFileName(), c.name);
    }
}
