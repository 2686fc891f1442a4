/*
 * Runs gumbo over a string the object keeps and frees the tree with it; callers start at root()
 * and go down with childrenOf.
 */
#include "richtext/html_fragment.h"

#include <utility>

namespace vantrel::richtext {

namespace {

GumboOptions fragmentOptions() {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  return options;
}

}  // namespace

Fragment::Fragment(std::string html) : html_(std::move(html)) {
  GumboOptions options = fragmentOptions();
  output_ = gumbo_parse_with_options(&options, html_.data(), html_.size());
}

Fragment::~Fragment() {
  if (output_ != nullptr) {
    // The same options as for parsing, since they carry the allocator hooks gumbo frees with.
    GumboOptions options = fragmentOptions();
    gumbo_destroy_output(&options, output_);
  }
}

const GumboNode* Fragment::root() const {
  if (output_ == nullptr || output_->root == nullptr) return nullptr;
  return output_->root;
}

const GumboVector& childrenOf(const GumboNode* node) {
  // Other nodes hold something else in the union `v`, so they share this empty vector, which
  // callers can loop over as usual.
  static const GumboVector kNone = {nullptr, 0, 0};
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return node->v.element.children;
    default:
      return kNone;
  }
}

}  // namespace vantrel::richtext
