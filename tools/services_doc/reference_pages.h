// The reference pages: docs/services/ID.md for each group of
// platform/services.def and docs/services/messages.md, made from the list and
// from the doc source beside it (platform/services_doc.txt), which says of
// each service what its arguments mean, what it returns and which errors it
// reports, and of each named constant and message what it means.
//
// The doc source, line by line:
//   # ...                     a comment
//   @page ID [TITLE]          a page: a GROUP's id, or another page with its title
//   @service NAME             a service of the list, on its group's page
//   @arg NAME TEXT            what an argument means ("..." for further ones)
//   @returns TEXT             what the call gives back
//   @errors TEXT              how it fails
//   @constants HEADER TITLE   a table of named constants, from that header
//   @const NAME TEXT          one constant of the table, its value from the header
//   @message NAME             a message the phone sends, by its constant
//   @field NAME TEXT          a field of that message (submess, data0, data1)
//   anything else             Markdown of the block above it
// A line that begins with blanks after an @-line continues it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qmkit {

struct ReferencePages {
  std::map<std::string, std::string> pages;  // "files.md" -> its text
  std::vector<std::string> problems;         // where the doc source and the list disagree
};

ReferencePages reference_pages(std::string_view doc_source);

}  // namespace qmkit
