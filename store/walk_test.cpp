#include "store/walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/store_builder.h"

// Names the layout in test output instead of printing its bytes.
void PrintTo(StoreLayout layout, std::ostream* out) {
  *out << (layout == StoreLayout::Current ? "Current" : "Legacy");
}

namespace {

// A row as the tests compare it.
struct Row {
  uint64_t ordinal;
  int64_t timestamp;
  uint32_t entryNumber;
  std::string entryText;
  int recordFlag;
  std::string recordText;
};

// Walks the store's images and checks what every walk must give: ordinals
// 1, 2, 3, ... and a result equal to the number of rows handed on.
std::vector<Row> walk(const StoreBuilder& store) {
  ByteBuffer index = bufferOf(store.index());
  ByteBuffer data = bufferOf(store.data());
  std::vector<Row> rows;
  const uint64_t count = walkStore(index, data, store.layout(), [&rows](const MessageRow& row) {
    rows.push_back({row.ordinal, row.timestamp, row.entryNumber, row.entryText.cStr(),
                    row.recordFlag, row.recordText.cStr()});
  });
  EXPECT_EQ(rows.size(), count);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(i + 1, rows[i].ordinal);
  return rows;
}

std::vector<std::string> entryTexts(const std::vector<Row>& rows) {
  std::vector<std::string> texts;
  for (const Row& row : rows) texts.push_back(row.entryText);
  return texts;
}

std::vector<std::string> recordTexts(const std::vector<Row>& rows) {
  std::vector<std::string> texts;
  for (const Row& row : rows) texts.push_back(row.recordText);
  return texts;
}

class WalkTest : public ::testing::TestWithParam<StoreLayout> {
 protected:
  StoreBuilder store{GetParam()};

  // Entries named `names`, all pointing at `record`.
  std::vector<EntrySpec> entries(std::vector<std::string> names, uint32_t record = 0) {
    std::vector<EntrySpec> list;
    for (auto& name : names) list.push_back({record, 0, 0, std::move(name)});
    return list;
  }
  uint32_t indexSize() const { return static_cast<uint32_t>(store.index().size()); }
};

INSTANTIATE_TEST_SUITE_P(BothLayouts, WalkTest,
                         ::testing::Values(StoreLayout::Current, StoreLayout::Legacy),
                         [](const auto& info) {
                           return info.param == StoreLayout::Current ? "Current" : "Legacy";
                         });

TEST_P(WalkTest, RowsComeInChainOrderJoinedWithTheirRecords) {
  const uint32_t hello = store.addRecord("hello, world", 7);
  const uint32_t accented = store.addRecord("caf\xC3\xA9 \"ok\"\r\n", 255);
  store.chainBlocks(
      {
          {{hello, 1000000000, 7, "b1"}, {accented, 4294967295u, 4294967295u, "b2"}},
          {{hello, 2147483648u, 1, "c1"}},
          {{accented, 0, 0, "a1"}, {hello, 1, 2, ""}},
      },
      {2, 0, 1});

  const std::vector<Row> rows = walk(store);
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"a1", "", "b1", "b2", "c1"}), entryTexts(rows));
  EXPECT_EQ((std::vector<std::string>{"caf\xC3\xA9 \"ok\"\r\n", "hello, world", "hello, world",
                                      "caf\xC3\xA9 \"ok\"\r\n", "hello, world"}),
            recordTexts(rows));
  EXPECT_EQ(255, rows[0].recordFlag);
  EXPECT_EQ(7, rows[1].recordFlag);
  // Timestamps are widened without sign: the top bit means after 2038.
  EXPECT_EQ(4294967295, rows[3].timestamp);
  EXPECT_EQ(4294967295u, rows[3].entryNumber);
  EXPECT_EQ(2147483648, rows[4].timestamp);
}

TEST_P(WalkTest, NoBlocks) {
  store.setFirstBlock(0);
  EXPECT_TRUE(walk(store).empty());
}

TEST(Walk, FirstBlockOfAShortIndex) {
  // Distinct values at every offset a short index can take firstBlock from:
  // where the seek, the skip, both or neither of them fail.
  std::string image(kIndexHeaderSize, '\0');
  StoreBuilder::putU32(image, 0, 0x11111111);
  StoreBuilder::putU32(image, kIndexHeaderSkip, 0x22222222);
  StoreBuilder::putU32(image, kIndexHeaderSeek, 0x33333333);
  StoreBuilder::putU32(image, kFirstBlockOffset, 0x44444444);
  const struct {
    size_t size;
    uint32_t firstBlock;
  } cases[] = {{1, 0},  {3, 0},  {4, 0x11111111},  {7, 0x11111111},
               {8, 0},  {11, 0}, {12, 0x22222222}, {63, 0x22222222},
               {64, 0}, {67, 0}, {68, 0x33333333}, {71, 0x33333333},
               {72, 0}, {75, 0}, {76, 0x44444444}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ByteBuffer index = bufferOf(image.substr(0, c.size));
    EXPECT_EQ(c.firstBlock, walk_detail::readFirstBlock(index));
  }
}

TEST_P(WalkTest, ChainEndsAtAnOffsetPastTheIndex) {
  const uint32_t first = store.chainBlocks({entries({"a", "b"})}, {0})[0];
  store.addRecord("r");
  // Past the end: the walk stops; the rows already handed on stand.
  store.setNextBlock(first, indexSize() + 1);
  EXPECT_EQ(2u, walk(store).size());
  // At the end exactly: a block whose every read fails, so no entries and a
  // nextBlock of 0.
  store.setNextBlock(first, indexSize());
  EXPECT_EQ(2u, walk(store).size());
}

TEST_P(WalkTest, BlockHeaderCutShort) {
  store.addRecord("first record", 9);
  const uint32_t block = indexSize();
  store.setFirstBlock(block);
  // Six bytes: nextBlock from bytes 0-3, the skip of 4 fails, entryCount
  // from bytes 4-5, the skip of 7 fails. Both entries lie wholly past the end.
  store.setNextBlock(block, 0);
  store.index() += std::string("\x02\x00", 2);
  ASSERT_EQ(block + 6u, store.index().size());

  const std::vector<Row> rows = walk(store);
  ASSERT_EQ(2u, rows.size());
  for (const Row& row : rows) {
    EXPECT_EQ(0, row.timestamp);
    EXPECT_EQ(0u, row.entryNumber);
    EXPECT_EQ("", row.entryText);
    // dataOffset 0 is a record like any other.
    EXPECT_EQ("first record", row.recordText);
    EXPECT_EQ(9, row.recordFlag);
  }
}

TEST_P(WalkTest, EntryCounts) {
  const uint32_t record = store.addRecord("r", 1);
  const std::vector<uint32_t> blocks =
      store.chainBlocks({entries({"skipped"}, record), entries({"only"}, record)}, {0, 1});
  store.setEntryCount(blocks[0], -1);
  // A block claiming the most entries a count can hold, with one stored:
  // every claimed entry is still a row, past the end with zero values.
  store.setEntryCount(blocks[1], 32767);

  const std::vector<Row> rows = walk(store);
  ASSERT_EQ(32767u, rows.size());
  EXPECT_EQ("only", rows[0].entryText);
  EXPECT_EQ("", rows[32766].entryText);
  EXPECT_EQ("r", rows[32766].recordText);
}

TEST(Walk, EntryCutInsideItsText) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("r");
  const uint32_t block = store.chainBlocks({{{0, 5, 6, "ABCDE"}, {0, 0, 0, "next"}}}, {0})[0];
  // The index ends ten bytes into the first entry's text field.
  store.truncateIndex(store.entryOffset(block, 0) + kEntryFixedSize + 10);

  const std::vector<Row> rows = walk(store);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(5, rows[0].timestamp);
  EXPECT_EQ("", rows[0].entryText);
  // The second entry is read from where the first one's text began:
  // skip 41 | 00 42 00 43 | 00 44 00 45 | 00 (one byte left).
  EXPECT_EQ(0x45004400, rows[1].timestamp);
  EXPECT_EQ(0u, rows[1].entryNumber);
}

TEST_P(WalkTest, DataOffsetsAtAndPastTheDataFile) {
  const uint32_t first = store.addRecord("first", 1);
  store.addRecord("second", 2);
  const auto size = static_cast<uint32_t>(store.data().size());
  // Past the end the seek fails and the record is read from wherever the
  // previous record's reads stopped: behind "first", at "second".
  store.chainBlocks({{{size + 1, 0, 1, "from start"},
                      {first, 0, 2, "first"},
                      {size + 1, 0, 3, "follows first"},
                      {size, 0, 4, "at end"},
                      {4294967295u, 0, 5, "still at end"}}},
                    {0});

  const std::vector<Row> rows = walk(store);
  EXPECT_EQ((std::vector<std::string>{"first", "first", "second", "", ""}), recordTexts(rows));
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ(0, rows[3].recordFlag);
}

TEST_P(WalkTest, RecordsThatDoNotHoldTheirText) {
  const bool legacy = GetParam() == StoreLayout::Legacy;
  const std::string text = store.recordTextBytes("abcd");
  const auto length = static_cast<uint32_t>(text.size()) + (legacy ? 1u : 0u);
  const uint32_t tooLong = store.addRawRecord(length + 1000, 1, text);
  const uint32_t zero = store.addRawRecord(0, 2, "");
  const uint32_t one = store.addRawRecord(1, 3, "");
  const uint32_t good = store.addRecord("tail", 4);
  // Exactly 3 bytes: the skip of 2 works, the skip of 4 does not, so the
  // length is 0 and the flag is the record's third byte.
  const uint32_t cut = static_cast<uint32_t>(store.data().size());
  store.data() += std::string("\x01\x02\x7F", 3);

  store.chainBlocks({{{tooLong, 0, 0, "long"},
                      {zero, 0, 0, "zero"},
                      {one, 0, 0, "one"},
                      {good, 0, 0, "good"},
                      {cut, 0, 0, "cut"}}},
                    {0});
  const std::vector<Row> rows = walk(store);
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ("", rows[0].recordText);
  EXPECT_EQ(1, rows[0].recordFlag);
  EXPECT_EQ("", rows[1].recordText);
  // A current record of length 1 holds half a unit; a legacy one, no text.
  EXPECT_EQ("", rows[2].recordText);
  EXPECT_EQ("tail", rows[3].recordText);
  EXPECT_EQ("", rows[4].recordText);
  EXPECT_EQ(0x7F, rows[4].recordFlag);
}

TEST_P(WalkTest, ChainsThatLoopVisitEachBlockOnce) {
  store.addRecord("r");
  const std::vector<uint32_t> blocks =
      store.chainBlocks({entries({"A"}), entries({"B"}), entries({"C"})}, {0, 1, 2});
  const uint32_t a = blocks[0];
  const uint32_t b = blocks[1];
  const uint32_t c = blocks[2];
  const struct {
    const char* name;
    uint32_t nextOfA, nextOfB, nextOfC;
    std::vector<std::string> texts;
  } cases[] = {
      {"self loop", a, 0, 0, {"A"}},
      {"back to the first", b, a, 0, {"A", "B"}},
      {"tail into a loop", b, c, b, {"A", "B", "C"}},
      {"ends normally", b, c, 0, {"A", "B", "C"}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    store.setNextBlock(a, cs.nextOfA);
    store.setNextBlock(b, cs.nextOfB);
    store.setNextBlock(c, cs.nextOfC);
    EXPECT_EQ(cs.texts, entryTexts(walk(store)));
  }
}

// One damage at a time to a store of two chained blocks, a, b | c, whose
// entries point at the records "one", "two", "one".
TEST_P(WalkTest, EachDamageAndWhatTheWalkMakesOfIt) {
  const uint32_t one = store.addRecord("one", 1);
  const uint32_t two = store.addRecord("two", 2);
  const std::vector<uint32_t> blocks =
      store.chainBlocks({{{one, 0, 1, "a"}, {two, 0, 2, "b"}}, {{one, 0, 3, "c"}}}, {0, 1});
  const uint32_t first = blocks[0];
  const uint32_t second = blocks[1];
  const struct {
    const char* name;
    std::function<void(StoreBuilder&)> damage;
    std::vector<std::string> entryTexts;
    std::vector<std::string> recordTexts;
  } cases[] = {
      {"none", [](StoreBuilder&) {}, {"a", "b", "c"}, {"one", "two", "one"}},
      {"firstBlock at the second block",
       [&](StoreBuilder& s) { s.setFirstBlock(second); },
       {"c"},
       {"one"}},
      {"chain cut after the first block",
       [&](StoreBuilder& s) { s.setNextBlock(first, 0); },
       {"a", "b"},
       {"one", "two"}},
      {"entryCount lowered",
       [&](StoreBuilder& s) { s.setEntryCount(first, 1); },
       {"a", "c"},
       {"one", "one"}},
      // The chain ends there: nextBlock and entryCount read 0.
      {"first block's header zeroed",
       [&](StoreBuilder& s) { s.zeroIndexRange(first, kBlockHeaderSize); },
       {},
       {}},
      // An entry of zeros is a row like any other, joined with the record at 0.
      {"entry zeroed",
       [&](StoreBuilder& s) { s.zeroIndexRange(s.entryOffset(first, 1), s.entrySize()); },
       {"a", "", "c"},
       {"one", "one", "one"}},
      {"dataOffset moved",
       [&](StoreBuilder& s) { s.setDataOffset(first, 0, two); },
       {"a", "b", "c"},
       {"two", "two", "one"}},
      {"recordLength past the data file",
       [&](StoreBuilder& s) { s.setRecordLength(two, 1000); },
       {"a", "b", "c"},
       {"one", "", "one"}},
      {"data file cut inside a record's text",
       [&](StoreBuilder& s) { s.truncateData(two + kRecordHeaderSize + 1); },
       {"a", "b", "c"},
       {"one", "", "one"}},
      // The second block's header stands; its entry lies past the end.
      {"index cut behind the second block's header",
       [&](StoreBuilder& s) { s.truncateIndex(s.entryOffset(second, 0)); },
       {"a", "b", ""},
       {"one", "two", "one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder damaged = store;
    c.damage(damaged);
    const std::vector<Row> rows = walk(damaged);
    EXPECT_EQ(c.entryTexts, entryTexts(rows));
    EXPECT_EQ(c.recordTexts, recordTexts(rows));
  }
}

TEST(Walk, LongLoopEndsAfterItsLastNewBlock) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("r");
  std::vector<std::vector<EntrySpec>> blocks(1000, {{0, 0, 0, "x"}});
  std::vector<size_t> order(1000);
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 7) % 1000;  // 7 is prime to 1000
  const std::vector<uint32_t> offsets = store.chainBlocks(blocks, order);
  // The last block of the chain leads back to the 500th.
  store.setNextBlock(offsets[order.back()], offsets[order[499]]);

  EXPECT_EQ(1000u, walk(store).size());
  ByteBuffer index = bufferOf(store.index());
  EXPECT_EQ(1000u, walk_detail::countChainBlocks(index, walk_detail::readFirstBlock(index)));
}

}  // namespace
