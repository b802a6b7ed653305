#pragma once

#include "host/core/ErrorReports.hpp"
#include "host/core/Exception.hpp"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <exception>

/// Runs work over a parse and gives its result, or Result() when the parser,
/// the allocator or the standard library gives up on the file: a product or
/// table that cannot be read is reported by the caller as such. Only the
/// host's reports and its exceptions go on to the host, which turns them
/// into the user's message.
template <typename Result, typename Work> Result UnlessParseFails(Work work) {
    try {
        return work();
    } catch (const orv::Exception &) {
        throw;
    } catch (const host::ReportedError &) {
        throw;
    } catch (const xercesc::SAXException &) {
    } catch (const xercesc::XMLException &) {
    } catch (const xercesc::DOMException &) {
    } catch (const xercesc::OutOfMemoryException &) {
    } catch (const std::exception &) {
    }
    return Result();
}
