// An HTML5 body fragment parsed by gumbo, owned together with the text it was parsed from.
#pragma once

#include <gumbo.h>

#include <string>

namespace vantrel::richtext {

class Fragment {
 public:
  // Parses `html` as the content of a body element. Parse errors are not recorded.
  explicit Fragment(std::string html);
  ~Fragment();
  Fragment(const Fragment&) = delete;
  Fragment& operator=(const Fragment&) = delete;

  // The element whose children are the fragment's top-level nodes; null if gumbo gave up.
  const GumboNode* root() const;

 private:
  std::string html_;  // gumbo's nodes point into it
  GumboOutput* output_ = nullptr;
};

// The child nodes of a document, element or template node; empty for any other node.
const GumboVector& childrenOf(const GumboNode* node);

}  // namespace vantrel::richtext
