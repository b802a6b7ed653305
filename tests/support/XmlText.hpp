#pragma once

#include <string>
#include <vector>

namespace rs2test {

/// The texts of every element named tag, in document order: what stands
/// between its start tag and the next end tag of that name. Enough for the
/// product files tests read, where no element nests in one of its own name;
/// a scan of its own, so that expected values do not come from the parser
/// under test.
inline std::vector<std::string> ElementTexts(const std::string &xml,
                                             const std::string &tag) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag;
    const std::string close = "</" + tag + ">";
    for (size_t at = xml.find(open); at != std::string::npos;
         at = xml.find(open, at + 1)) {
        const char next = xml[at + open.size()];
        if (next != '>' && next != ' ')
            continue; // a longer name that starts with tag
        const size_t start = xml.find('>', at) + 1;
        const size_t end = xml.find(close, start);
        texts.push_back(xml.substr(start, end - start));
        at = end;
    }
    return texts;
}

/// The text of the first element named tag; empty when there is none.
inline std::string FirstText(const std::string &xml, const std::string &tag) {
    const std::vector<std::string> texts = ElementTexts(xml, tag);
    return texts.empty() ? std::string() : texts.front();
}

} // namespace rs2test
