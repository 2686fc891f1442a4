// Sanitiser fuzz target. For any input and either policy, the output must
// - parse (as a browser parses it inside a div) into elements the policy keeps, carrying only
//   attributes the policy keeps (plus the rel and target it adds to links), with every URL
//   one the URL rule accepts, and no comments;
// - come back unchanged when sanitised again;
// and deriving plain text (from the output, or from the raw input) must not fail.
#include <gumbo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "richtext/link_url.h"
#include "richtext/plain_text.h"
#include "richtext/sanitize.h"

namespace {

using vantrel::richtext::AttributeKind;
using vantrel::richtext::Policy;
using vantrel::richtext::Sanitizer;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view output,
                       std::string_view again = {}) {
  std::fprintf(stderr, "%s\n--- input ---\n%.*s\n--- output ---\n%.*s\n--- again ---\n%.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(output.size()),
               output.data(), static_cast<int>(again.size()), again.data());
  std::abort();
}

// The reason the output breaks the policy, or null when it keeps to it.
const char* violation(const Policy& policy, const GumboNode* node) {
  std::vector<const GumboNode*> pending{node};
  while (!pending.empty()) {
    const GumboNode* n = pending.back();
    pending.pop_back();
    if (n->type == GUMBO_NODE_COMMENT) return "comment in output";
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& e = n->v.element;
    if (n != node) {
      if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return "foreign element in output";
      if (!policy.allows(e.tag)) return "element not allowed";
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        std::string_view name = a->name;
        std::string_view value = a->value;
        if (e.tag == GUMBO_TAG_A && name == "rel") {
          if (value != "nofollow" && value != "nofollow noopener") return "bad rel";
          continue;
        }
        if (e.tag == GUMBO_TAG_A && name == "target") {
          if (value != "_blank") return "bad target";
          continue;
        }
        const vantrel::richtext::AttributeRule* rule = policy.attribute(e.tag, name);
        if (rule == nullptr) return "attribute not allowed";
        if (rule->kind == AttributeKind::Url) {
          auto url = vantrel::richtext::acceptedUrl(value, policy.urlSchemes());
          if (!url || *url != value) return "URL not accepted";
        } else if (rule->kind == AttributeKind::Value && rule->check != nullptr &&
                   !rule->check(value)) {
          return "attribute value not accepted";
        }
      }
      if (e.tag == GUMBO_TAG_A && policy.noFollow()) {
        bool rel = false;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
          const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
          if (std::string_view(a->name) == "rel") rel = true;
        }
        if (!rel) return "link without rel";
      }
    }
    for (unsigned i = 0; i < e.children.length; ++i) {
      pending.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
  }
  return nullptr;
}

void check(const Sanitizer& sanitizer, std::string_view input) {
  std::string output = sanitizer.sanitize(input);

  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.max_errors = 0;
  GumboOutput* parsed = gumbo_parse_with_options(&options, output.data(), output.size());
  const char* problem = violation(sanitizer.policy(), parsed->root);
  gumbo_destroy_output(&options, parsed);
  if (problem != nullptr) fail(problem, input, output);

  std::string again = sanitizer.sanitize(output);
  if (again != output) fail("sanitising the output changed it", input, output, again);

  std::string text = vantrel::richtext::plainText(output);
  (void)vantrel::richtext::meaningful(text);
  // Plain text is only ever derived from sanitised HTML, but must not fail on anything else.
  (void)vantrel::richtext::plainText(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Sanitizer description(vantrel::richtext::descriptionPolicy());
  static const Sanitizer preview(vantrel::richtext::previewPolicy());
  if (size == 0) return 0;
  // The first byte picks the policy, so one corpus exercises both.
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  check((data[0] & 1) != 0 ? preview : description, input);
  return 0;
}
