#include "recover/linked_blocks.h"

#include <algorithm>
#include <array>
#include <span>

#include "recover/offset_sort.h"
#include "recover/readings.h"
#include "recover/record_spans.h"

namespace {

// Headers that wait while the header each links to is fetched: enough to
// cover the time memory takes, where each is told in a few nanoseconds.
constexpr size_t kLinksFetchedAhead = 16;
// Offsets whose links are told apart at a time: a few pages of the index.
constexpr size_t kOffsetsGathered = 4096;

}  // namespace

LinkedBlocks::LinkedBlocks(const EntryFit& fit, const ChainSurvey& chain)
    : fit_(fit), view_(fit.view()), chain_(chain) {
  // Most links are bytes misread as headers, a few for each KiB of a
  // store's index; an index with many more is no store's (or one crafted),
  // and no block is placed by them. Nearly all lead to a header that links
  // nowhere: a path of two headers, which places nothing. Such a link is let
  // go as it is read, unless its header is linked to (which only the links
  // kept tell, below): only those kept take memory.
  const uint64_t most = view_.indexSize() / 1024 * kLinksPerKiB + kLinksPerKiB;
  uint64_t read = 0;
  std::vector<uint32_t> nodes;  // headers that link to another or are linked to
  std::vector<std::pair<uint32_t, uint32_t>> links;
  // Headers whose own bytes could lead a block wait a few offsets while
  // the header their link names is fetched: it lies anywhere in the index;
  // then, with that header, while the header it links to is fetched.
  std::array<uint32_t, kLinksFetchedAhead> waiting{};
  std::array<std::pair<uint32_t, uint32_t>, kLinksFetchedAhead> linking{};
  size_t waited = 0;
  size_t linked = 0;
  const auto keep = [&](const std::pair<uint32_t, uint32_t>& link) {
    if (linkedNext(link.second) != 0) links.push_back(link);
  };
  const auto follow = [&](uint32_t header) {
    const uint32_t next = linkedNext(header);
    if (next == 0) return true;
    if (++read > most) return false;
    view_.prefetchIndex(view_.nextBlock(next));
    chain_.prefetchCoverage(view_.nextBlock(next));
    auto& slot = linking[linked++ % kLinksFetchedAhead];
    if (linked > kLinksFetchedAhead) keep(slot);
    slot = {header, next};
    return true;
  };
  // Nearly every offset links where no header fits (text read as a link):
  // told by the link alone, before the bytes it names are read. The offsets
  // of a stretch whose links fit are gathered first, without a branch to
  // mispredict on each.
  if (view_.indexSize() < kIndexHeaderSize + kBlockHeaderSize) return;
  const uint32_t lastHeader = view_.indexSize() - kBlockHeaderSize;
  std::array<uint32_t, kOffsetsGathered> fitting;
  for (uint64_t from = kIndexHeaderSize; from <= lastHeader; from += kOffsetsGathered) {
    const auto end =
        static_cast<uint32_t>(std::min<uint64_t>(from + kOffsetsGathered, lastHeader + 1));
    size_t gathered = 0;
    for (auto header = static_cast<uint32_t>(from); header < end; ++header) {
      fitting[gathered] = header;
      gathered += view_.nextBlock(header) - kIndexHeaderSize <= lastHeader - kIndexHeaderSize;
    }
    size_t headers = 0;
    for (size_t k = 0; k < gathered; ++k) {
      const uint32_t header = fitting[k];
      // The offset fits a header here.
      fitting[headers] = header;
      headers += countsEntriesHere(header);
    }
    for (size_t k = 0; k < headers; ++k) {
      const uint32_t header = fitting[k];
      const uint32_t link = view_.nextBlock(header);
      view_.prefetchIndex(link);
      chain_.prefetchCoverage(link);
      uint32_t& slot = waiting[waited++ % kLinksFetchedAhead];
      if (waited > kLinksFetchedAhead && !follow(slot)) return;
      slot = header;
    }
  }
  for (size_t k = waited > kLinksFetchedAhead ? waited - kLinksFetchedAhead : 0; k < waited; ++k) {
    if (!follow(waiting[k % kLinksFetchedAhead])) return;
  }
  for (size_t k = linked > kLinksFetchedAhead ? linked - kLinksFetchedAhead : 0; k < linked; ++k) {
    keep(linking[k % kLinksFetchedAhead]);
  }
  // Of the links let go, those whose header a kept link leads to: each
  // ends a path of three headers or more.
  {
    std::vector<uint32_t> ends;
    for (const auto& link : links) ends.push_back(link.second);
    sortOffsets(ends);
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<std::pair<uint32_t, uint32_t>> last;
    for (const uint32_t header : ends) {
      const uint32_t next = linkedNext(header);
      if (linkedNext(next) == 0) last.emplace_back(header, next);
    }
    const auto kept = static_cast<std::ptrdiff_t>(links.size());
    links.insert(links.end(), last.begin(), last.end());
    std::inplace_merge(links.begin(), links.begin() + kept, links.end());
  }
  nodes.reserve(2 * links.size());
  for (const auto& link : links) nodes.push_back(link.first);
  for (const auto& link : links) nodes.push_back(link.second);
  // The linking headers come in index order; only those linked to need
  // sorting before the two are merged.
  const auto linkers = static_cast<std::ptrdiff_t>(links.size());
  sortOffsets(std::span<uint32_t>(nodes).subspan(links.size()));
  std::inplace_merge(nodes.begin(), nodes.begin() + linkers, nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  const auto id = [&](uint32_t header) {
    return static_cast<uint32_t>(std::lower_bound(nodes.begin(), nodes.end(), header) -
                                 nodes.begin());
  };
  constexpr uint32_t kNone = ~uint32_t{0};
  std::vector<uint32_t> next(nodes.size(), kNone);
  std::vector<bool> linkedTo(nodes.size(), false);
  uint32_t fromId = 0;
  for (const auto& [from, to] : links) {
    while (nodes[fromId] != from) ++fromId;
    const uint32_t toId = id(to);
    next[fromId] = toId;
    linkedTo[toId] = true;
  }
  // Along a chain of the store's blocks every header lies on one path, and
  // each is linked to by one header at most. A header misread inside a
  // block links into that chain somewhere along it, or is linked to by
  // another misread one. So where headers link to one header, only the one
  // the longest path leads through counts; and each header is weighed by
  // the headers on the path through it (up to kLongestWeighed each way).
  // Where blocks overlap, the longer path wins: true blocks never overlap.
  const auto behindAll = [&](const std::vector<bool>& counts) {
    std::vector<uint32_t> behind(nodes.size(), 1);
    for (uint32_t node = 0; node < nodes.size(); ++node) {
      if (linkedTo[node] || !counts[node]) continue;
      uint32_t steps = 1;
      uint32_t at = node;
      for (; next[at] != kNone && counts[at] && steps < kLongestWeighed; at = next[at]) {
        behind[next[at]] = std::max(behind[next[at]], ++steps);
        if (next[at] == node) break;
      }
      // Past the bound every header has as many behind it as the bound
      // counts: one already given that many passed it on to those after.
      for (; steps == kLongestWeighed && next[at] != kNone && counts[at] &&
             behind[next[at]] < kLongestWeighed;
           at = next[at]) {
        behind[next[at]] = kLongestWeighed;
      }
    }
    return behind;
  };
  const std::vector<uint32_t> behindAny = behindAll(std::vector<bool>(nodes.size(), true));
  // The most headers behind a linker of each header.
  std::vector<uint32_t> bestBehind(nodes.size(), 0);
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (next[node] != kNone)
      bestBehind[next[node]] = std::max(bestBehind[next[node]], behindAny[node]);
  }
  // A link counts when it is the one the longest path takes; a header
  // counts when its link does, or when it links nowhere and a link that
  // counts leads to it.
  std::vector<bool> counts(nodes.size(), false);
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (next[node] != kNone && behindAny[node] == bestBehind[next[node]]) {
      counts[node] = true;
      if (next[next[node]] == kNone) counts[next[node]] = true;
    }
  }
  const std::vector<uint32_t> behind = behindAll(counts);
  std::vector<std::pair<uint32_t, uint32_t>> weighed;  // headers through, header
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (!counts[node]) continue;
    uint32_t ahead = 1;
    for (uint32_t at = node;
         next[at] != kNone && counts[at] && next[at] != node && ahead < kLongestWeighed;
         at = next[at]) {
      ++ahead;
    }
    const uint32_t through = ahead + behind[node] - 1;
    // Most misread headers lie on short paths: the entries around a header
    // are read only for one that could place a block.
    if (through + 1 >= kLinkedHeaders && !insideEntries(nodes[node])) {
      weighed.emplace_back(through, nodes[node]);
    }
  }
  std::sort(weighed.begin(), weighed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // The blocks taken, by start: they never overlap, so their ends come in
  // order too. Those of one weight come in index order and are merged in
  // when the next weight begins; weights are few (up to twice
  // kLongestWeighed).
  std::vector<std::pair<uint32_t, uint32_t>> taken;  // block start, block end
  std::vector<bool> kept(nodes.size(), false);
  size_t level = 0;  // where the blocks of this weight begin in `taken`
  for (size_t i = 0; i < weighed.size(); ++i) {
    if (i > 0 && weighed[i].first != weighed[i - 1].first) {
      std::inplace_merge(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(level),
                         taken.end());
      level = taken.size();
    }
    const uint32_t header = weighed[i].second;
    // Each block counts entries the index holds (blockHeader).
    const auto end = static_cast<uint32_t>(view_.blockEndOf(header));
    const auto overlaps = [&](auto from, auto to) {
      const auto after = std::lower_bound(from, to, std::make_pair(header, uint32_t{0}));
      return (after != to && after->first < end) ||
             (after != from && std::prev(after)->second > header);
    };
    const auto earlier = taken.begin() + static_cast<std::ptrdiff_t>(level);
    if (overlaps(taken.begin(), earlier)) continue;
    // Of this weight's, only the last taken can reach this far.
    if (taken.end() != earlier && taken.back().second > header) continue;
    taken.emplace_back(header, end);
    kept[id(header)] = true;
  }
  // A header kept must still lie on a path of kept headers as long as the
  // chain needs: one whose path ran through a block that lost to a longer
  // path is no longer linked.
  std::vector<uint32_t> group(nodes.size());
  for (uint32_t node = 0; node < nodes.size(); ++node) group[node] = node;
  const auto root = [&](uint32_t node) {
    while (group[node] != node) node = group[node] = group[group[node]];
    return node;
  };
  std::vector<bool> ledTo(nodes.size(), false);
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (kept[node] && next[node] != kNone && kept[next[node]] && counts[node]) {
      group[root(node)] = root(next[node]);
      ledTo[next[node]] = true;
    }
  }
  // What a path's records bear out: its entries with one, the different
  // records among them (up to as many as a short path needs: a record met
  // again counts once, wherever it comes back, as texts read out of step
  // lead to two records by turns), and whether the records of each block
  // lie apart; its entries whose dataOffset lies inside the data file; and
  // the entries its kept blocks count. Kept blocks do not overlap, so each
  // entry is read once. Once records bear out half the entries counted, and
  // the path is long enough or bears out records enough, nothing in the
  // rest can make it one met by chance: its other entries are not read.
  struct PathRecords {
    uint64_t counted = 0;
    uint64_t inData = 0;
    uint64_t borne = 0;
    uint32_t members = 0;  // kept headers
    uint32_t records = 0;
    uint32_t told[kRecordsOnAShortPath] = {};
    bool apart = true;
  };
  // One for each path, found through its root: paths are far fewer than
  // headers.
  std::vector<PathRecords> paths;
  std::vector<uint32_t> pathOf(nodes.size(), kNone);
  const auto pathFor = [&](uint32_t node) -> PathRecords& { return paths[pathOf[root(node)]]; };
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (!kept[node]) continue;
    uint32_t& path = pathOf[root(node)];
    if (path == kNone) {
      path = static_cast<uint32_t>(paths.size());
      paths.emplace_back();
    }
    ++paths[path].members;
    paths[path].counted += static_cast<uint64_t>(view_.entryCount(nodes[node]));
  }
  const uint32_t size = view_.entrySize();
  const auto settled = [&](const PathRecords& path) {
    return path.borne * kReadingMostly >= path.counted &&
           (path.members >= kLinkedHeaders || path.records >= kRecordsOnAShortPath);
  };
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (!kept[node]) continue;
    PathRecords& path = pathFor(node);
    if (path.members < kLinkedHeaders - 1 || settled(path)) continue;
    const uint64_t end = view_.blockEndOf(nodes[node]);
    RecordSpans spans;
    for (uint64_t at = uint64_t{nodes[node]} + kBlockHeaderSize;
         at + size <= end && fit_.wellFormed(static_cast<uint32_t>(at)); at += size) {
      const auto entry = static_cast<uint32_t>(at);
      const uint32_t dataOffset = view_.dataOffset(entry);
      path.inData += dataOffset != 0 && dataOffset < view_.data().size();
      if (!fit_.recordBearsOut(entry)) continue;
      ++path.borne;
      spans.add(dataOffset, fit_.recordEnd(entry));
      if (path.records < kRecordsOnAShortPath &&
          std::find(path.told, path.told + path.records, dataOffset) == path.told + path.records) {
        path.told[path.records++] = dataOffset;
      }
      if (settled(path)) break;
    }
    if (!spans.apart()) path.apart = false;
  }
  for (uint32_t node = 0; node < nodes.size(); ++node) {
    if (!kept[node]) continue;
    const PathRecords& path = pathFor(node);
    // A path misread from other bytes, or read in bytes no store wrote,
    // meets a record now and then, read from bytes that are no record: its
    // length is any number that fits, and such records overlap one
    // another; and most dataOffsets that lead into the data file lead to
    // no record. A store's records overlap only where damage changed a
    // length, and most of them check out.
    const bool byChance = !path.apart && path.borne * kReadingMostly < path.inData;
    if (byChance || (path.members < kLinkedHeaders &&
                     (path.members != kLinkedHeaders - 1 || path.records < kRecordsOnAShortPath))) {
      continue;
    }
    headers_.push_back(nodes[node]);
    if (ledTo[node]) ledTo_.push_back(nodes[node]);
  }
}

bool LinkedBlocks::linked(uint32_t header) const {
  return std::binary_search(headers_.begin(), headers_.end(), header);
}

uint32_t LinkedBlocks::linkedFrom(uint32_t from, uint32_t limit) const {
  const auto next = std::lower_bound(headers_.begin(), headers_.end(), from);
  return next != headers_.end() && *next < limit ? *next : limit;
}

uint32_t LinkedBlocks::nextFrom(uint32_t from, uint32_t limit) const {
  const auto next = std::lower_bound(ledTo_.begin(), ledTo_.end(), from);
  return next != ledTo_.end() && *next < limit ? *next : limit;
}

bool LinkedBlocks::insideEntries(uint32_t header) const {
  const uint32_t size = view_.entrySize();
  for (uint32_t shift = 1; shift < size; ++shift) {
    if (header < kIndexHeaderSize + shift + size) break;
    const uint32_t entry = header - shift;
    // Near the end of the index the entries behind may not fit: nothing of
    // theirs is read.
    if (!view_.fitsEntry(uint64_t{entry} + size)) continue;
    // What a record bears out has a dataOffset into the data file, each a
    // different one from the entry before: told first, from the three
    // entries' dataOffsets alone, it spares reading most texts and records.
    const uint32_t first = entry - size;
    const uint32_t offsets[3] = {view_.dataOffset(first), view_.dataOffset(entry),
                                 view_.dataOffset(entry + size)};
    const auto inData = [&](uint32_t dataOffset) { return dataOffset - 1 < view_.data().size(); };
    if (!inData(offsets[0]) || !inData(offsets[1]) || !inData(offsets[2]) ||
        offsets[1] == offsets[0] || offsets[2] == offsets[1]) {
      continue;
    }
    bool bears = true;
    for (uint32_t at = first; bears && at <= entry + size; at += size) {
      bears = fit_.wellFormed(at) && fit_.recordBearsOut(at);
    }
    if (bears) return true;
  }
  return false;
}

bool LinkedBlocks::blockHeader(uint32_t header) const {
  // A chain block the chain does not cover was read out of step: its
  // header is bytes of other entries, and its link leads where the chain
  // went, to another such block. Headers misread elsewhere that link into
  // it would borrow that path.
  return header >= kIndexHeaderSize && view_.fitsHeader(header) && countsEntriesHere(header) &&
         !chain_.startsChainBlock(header);
}

bool LinkedBlocks::countsEntriesHere(uint32_t header) const {
  // Each test made, without a branch to mispredict between them.
  return (unsigned{!chain_.covered(header)} & unsigned{view_.entryCount(header) >= 1} &
          unsigned{view_.blockEndOf(header) <= view_.indexSize()}) != 0;
}

uint32_t LinkedBlocks::linkedNext(uint32_t header) const {
  const uint32_t next = view_.nextBlock(header);
  if (!blockHeader(next)) return 0;
  const bool apart = view_.blockEndOf(next) <= header || view_.blockEndOf(header) <= next;
  return apart ? next : 0;
}
