// Fields are compared by identity: dictionary entries and documents by id, tags by their
// text. A dictionary entry or a file renamed meanwhile is therefore no change of the
// requirement; the names shown are each side's own.
#include "app/revision_compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/text_diff.h"

namespace vantrel::app {

namespace {

namespace bj = boost::json;

enum class FieldKind {
  Scalar,       // reported as changed
  ShortScalar,  // reported as changed with "from" and "to"
  List,         // reported as changed with the counts added and removed
};

// One field of a requirement as the comparison sees it.
struct FieldState {
  std::string_view field;
  FieldKind kind = FieldKind::Scalar;
  std::vector<std::string> keys;   // equal keys: the field did not change
  std::vector<std::string> shown;  // what a reader sees; one value for a scalar
};

FieldState scalar(std::string_view field, FieldKind kind, const std::string& value) {
  return {field, kind, {value}, {value}};
}

template <class Item, class Key, class Shown>
FieldState list(std::string_view field, const std::vector<Item>& items, Key key, Shown shown) {
  FieldState state{field, FieldKind::List, {}, {}};
  for (const Item& item : items) {
    state.keys.push_back(key(item));
    state.shown.push_back(shown(item));
  }
  return state;
}

// The compared fields in the order changes are reported.
std::vector<FieldState> fieldStates(const Requirement& r) {
  const auto dictKey = [](const Dict& d) { return std::to_string(d.id); };
  const auto dictName = [](const Dict& d) { return d.name; };
  const auto tag = [](const std::string& t) { return t; };
  FieldState type{"type", FieldKind::Scalar, {std::to_string(r.type_id)}, {r.type_name}};
  return {
      scalar("name", FieldKind::Scalar, r.name),
      scalar("status", FieldKind::ShortScalar, r.status),
      std::move(type),
      scalar("registered_on", FieldKind::Scalar, r.registered_on),
      scalar("platform_scope", FieldKind::ShortScalar, r.platform_scope),
      list("platforms", r.platforms, dictKey, dictName),
      scalar("model_scope", FieldKind::ShortScalar, r.model_scope),
      list("models", r.models, dictKey, dictName),
      list("tags", r.tags, tag, tag),
      list(
          "documents", r.documents, [](const Document& d) { return std::to_string(d.id); },
          [](const Document& d) { return d.original_name; }),
  };
}

// The fields whose identity differs, in field order: older and newer state.
std::vector<std::pair<FieldState, FieldState>> changedFields(const Requirement& older,
                                                             const Requirement& newer) {
  auto a = fieldStates(older);
  auto b = fieldStates(newer);
  std::vector<std::pair<FieldState, FieldState>> out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].keys != b[i].keys) out.emplace_back(std::move(a[i]), std::move(b[i]));
  }
  return out;
}

// How many of `from` have no counterpart in `in`, counting repeated keys one by one.
int64_t missingFrom(std::vector<std::string> from, std::vector<std::string> in) {
  std::sort(from.begin(), from.end());
  std::sort(in.begin(), in.end());
  std::vector<std::string> rest;
  std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(rest));
  return static_cast<int64_t>(rest.size());
}

// A string for a scalar field, an array of strings for a list.
bj::value shownValue(const FieldState& state) {
  if (state.kind != FieldKind::List) return bj::value(state.shown.front());
  bj::array out;
  for (const std::string& v : state.shown) out.emplace_back(v);
  return out;
}

// A section of either side with its counterpart on the other, matched by id.
struct SectionPair {
  const Section* older = nullptr;
  const Section* newer = nullptr;
  int64_t older_position = 0;  // in its requirement's section order, from 0
  int64_t newer_position = 0;
  bool moved = false;
};

bool contentChanged(const SectionPair& p) {
  return p.older->content_text != p.newer->content_text ||
         p.older->content_html != p.newer->content_html;
}

bool labelChanged(const SectionPair& p) {
  return p.older->tag != p.newer->tag || p.older->is_summary != p.newer->is_summary ||
         p.older->is_default != p.newer->is_default;
}

// Marks as moved the sections that both sides have whose order among each other changed:
// all but a longest run of them that keeps its order (a longest increasing subsequence of
// their older positions, taken in the newer order). A section added or removed before
// another therefore does not move it.
void markMoved(std::vector<SectionPair>& pairs) {
  std::vector<SectionPair*> both;
  for (SectionPair& p : pairs) {
    if (p.older && p.newer) both.push_back(&p);
  }
  std::vector<size_t> tails;  // tails[n]: index in `both` ending the best run of length n+1
  std::vector<size_t> before(both.size(), both.size());
  for (size_t i = 0; i < both.size(); ++i) {
    auto at =
        std::lower_bound(tails.begin(), tails.end(), both[i]->older_position,
                         [&](size_t t, int64_t pos) { return both[t]->older_position < pos; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  for (SectionPair* p : both) p->moved = true;
  for (size_t i = tails.empty() ? both.size() : tails.back(); i < both.size(); i = before[i]) {
    both[i]->moved = false;
  }
}

// Every section of either side: the newer side's order, then those removed in the older order.
std::vector<SectionPair> pairSections(const std::vector<Section>& older,
                                      const std::vector<Section>& newer) {
  std::unordered_map<int64_t, size_t> olderById;
  for (size_t i = 0; i < older.size(); ++i) olderById.emplace(older[i].id, i);
  std::vector<bool> matched(older.size());
  std::vector<SectionPair> pairs;
  for (size_t j = 0; j < newer.size(); ++j) {
    SectionPair p{nullptr, &newer[j], 0, static_cast<int64_t>(j)};
    auto it = olderById.find(newer[j].id);
    if (it != olderById.end() && !matched[it->second]) {
      matched[it->second] = true;
      p.older = &older[it->second];
      p.older_position = static_cast<int64_t>(it->second);
    }
    pairs.push_back(p);
  }
  markMoved(pairs);
  for (size_t i = 0; i < older.size(); ++i) {
    if (!matched[i]) pairs.push_back({&older[i], nullptr, static_cast<int64_t>(i), 0});
  }
  return pairs;
}

bj::object sectionSummary(std::string_view action, const Section& s) {
  return {{"field", "section"}, {"action", action},           {"section_id", s.id},
          {"tag", s.tag},       {"is_default", s.is_default}, {"is_summary", s.is_summary}};
}

bj::value sectionState(const Section* s, int64_t position) {
  if (!s) return nullptr;
  return bj::object{{"tag", s->tag},
                    {"is_default", s->is_default},
                    {"is_summary", s->is_summary},
                    {"position", position}};
}

bj::array segmentsJson(const std::vector<text::DiffSegment>& segments) {
  bj::array out;
  out.reserve(segments.size());
  for (const text::DiffSegment& s : segments) {
    out.push_back(bj::object{{"op", s.op}, {"text", s.text}});
  }
  return out;
}

}  // namespace

boost::json::array summarizeChanges(const Requirement& before, const Requirement& after) {
  bj::array changes;
  for (const auto& [older, newer] : changedFields(before, after)) {
    bj::object change{{"field", older.field}, {"action", "changed"}};
    if (older.kind == FieldKind::ShortScalar) {
      change["from"] = older.shown.front();
      change["to"] = newer.shown.front();
    } else if (older.kind == FieldKind::List) {
      change["added"] = missingFrom(newer.keys, older.keys);
      change["removed"] = missingFrom(older.keys, newer.keys);
    }
    changes.push_back(std::move(change));
  }
  // A section reports each aspect that changed: its content, its label, its place.
  for (const SectionPair& p : pairSections(before.sections, after.sections)) {
    if (!p.older) {
      changes.push_back(sectionSummary("added", *p.newer));
    } else if (!p.newer) {
      changes.push_back(sectionSummary("removed", *p.older));
    } else {
      if (contentChanged(p)) changes.push_back(sectionSummary("edited", *p.newer));
      if (labelChanged(p)) changes.push_back(sectionSummary("retagged", *p.newer));
      if (p.moved) changes.push_back(sectionSummary("moved", *p.newer));
    }
  }
  return changes;
}

boost::json::object compareRequirements(const Requirement& from, const Requirement& to) {
  bj::array fields;
  for (const auto& [older, newer] : changedFields(from, to)) {
    fields.push_back(
        bj::object{{"field", older.field}, {"old", shownValue(older)}, {"new", shownValue(newer)}});
  }
  bj::array sections;
  for (const SectionPair& p : pairSections(from.sections, to.sections)) {
    const bool both = p.older && p.newer;
    if (both && !contentChanged(p) && !labelChanged(p) && !p.moved) continue;
    const Section& either = p.newer ? *p.newer : *p.older;
    sections.push_back(bj::object{
        {"section_id", either.id},
        {"change", both ? "changed" : (p.newer ? "added" : "removed")},
        {"moved", p.moved},
        {"old", sectionState(p.older, p.older_position)},
        {"new", sectionState(p.newer, p.newer_position)},
        {"html_changed", !both || p.older->content_html != p.newer->content_html},
        {"segments",
         segmentsJson(text::diffText(p.older ? p.older->content_text : std::string_view(),
                                     p.newer ? p.newer->content_text : std::string_view()))}});
  }
  return {{"fields", std::move(fields)}, {"sections", std::move(sections)}};
}

}  // namespace vantrel::app
