/*
 * Builds one small, fixed store in either layout from a table of sender and text pairs. Each text
 * first becomes a data record; the offsets the builder returns then go into index entries with
 * rising times and numbers, which is why the records are added before the entries. Three or four
 * special entries follow, and the whole list is cut into four blocks that are chained out of file
 * order.
 */
#include "support/sample_store.h"

#include <string>
#include <vector>

namespace {

// In the table a literal is split after a hex escape when the next character is itself a hex digit
// ("\xA7" before "a"), because the escape would otherwise swallow it.
struct Message {
  const char* entry;
  const char* record;
};

// UTF-8 throughout; the legacy store carries the same bytes unchanged, plus
// one Latin-1 text to show that 8-bit bytes pass through as they are.
const Message kMessages[] = {
    {"Alice", "Hello, Bob! Lunch at noon?"},
    {"Bob", "Sure. Meet at the \"Blue Door\" cafe."},
    {"Chlo\xC3\xA9",
     "\xC3\x80 bient\xC3\xB4t, \xC3\xA7"
     "a marche tr\xC3\xA8s bien."},
    {"\xD0\x9E\xD0\xBB\xD1\x8F",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBA\xD0\xB0\xD0\xBA "
     "\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0?"},
    {"\xE7\x8E\x8B\xE8\x8A\xB3",
     "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x98\x8E\xE5\xA4\xA9\xE8\xA7\x81\xE3\x80\x82"},
    {"\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89",
     "\xE3\x81\x8A\xE3\x81\xAF\xE3\x82\x88\xE3\x81\x86\xE3\x81\x94\xE3\x81\x96\xE3\x81\x84\xE3\x81"
     "\xBE\xE3\x81\x99"},
    {"\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xB7",
     "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1!"},
    {"Dana", "Party time \xF0\x9F\x8E\x89\xF0\x9F\x98\x80"},
    {"Eve", "line one\r\nline two"},
    {"Frank", "first\nsecond\nthird"},
    {"Grace", ""},
    {"", "A message without a sender name."},
    {"Heidi \"H\"", "Quotes \"inside\", commas, and both."},
    {"Ivan, Jr.", "a,b,c,\"d\""},
    {"\xD7\xA9\xD7\xA8\xD7\x94",
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
    {"\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x9C",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},
    {"Judy", "Tab\tseparated\tvalues"},
    {"Mallory",
     "Price: 10\xE2\x82\xAC, or \xC2\xA3"
     "9"},
    {"Niaj", "ok"},
    {"Olivia", "See you on the 1st."},
    {"Peggy", "Trailing CR\r"},
    {"Rupert", "\"Quoted from start to end\""},
    {"Sybil", "Long message: the quick brown fox jumps over the lazy dog, again and again."},
    {"Trent", "\xF0\x9F\x91\x8D"},
    {"Uma", "Ping"},
    {"Victor", "Pong"},
    {"Walter", "Last one in the store."},
};

}  // namespace

StoreBuilder sampleStore(StoreLayout layout) {
  StoreBuilder store(layout);
  std::vector<uint32_t> records;
  uint8_t flag = 0;
  for (const Message& message : kMessages) {
    records.push_back(store.addRecord(message.record, flag));
    // The flags run 0, 1, 2, 3, 255 and start over: 255 + 1 is 256, which the cast cuts to 0.
    flag = static_cast<uint8_t>(flag == 3 ? 255 : flag + 1);
  }
  // In the current layout the 0 is never used, since the entry that takes it is added under the
  // same condition.
  const uint32_t latin1 =
      layout == StoreLayout::Legacy ? store.addRecord("Caf\xE9 cr\xE8me", 1) : 0;

  std::vector<EntrySpec> entries;
  uint32_t time = 1262304000;  // 2010-01-01 00:00:00 UTC
  uint32_t number = 1000;
  for (size_t i = 0; i < std::size(kMessages); ++i) {
    // The gaps grow by 61 seconds each: 25,200 s before the first entry, 25,261 s before the
    // second.
    time += 3600 * 7 + 61 * static_cast<uint32_t>(i);
    entries.push_back({records[i], time, number++, kMessages[i].entry});
  }
  // A record shared by two entries: a forwarded copy of the first message.
  entries.push_back({records[0], time + 60, number++, "Bob (fwd)"});
  // The dates at both ends of the 32-bit field.
  entries.push_back({records[18], 0, 0, "Epoch"});
  entries.push_back({records[19], 4294967295u, 4294967295u, "Far future"});
  if (layout == StoreLayout::Legacy) entries.push_back({latin1, time + 120, number++, "Ren\xE9"});

  // Four blocks, chained in an order other than their order in the file.
  std::vector<std::vector<EntrySpec>> blocks(4);
  // Integer scaling keeps the order and splits it almost evenly: 30 entries give 8, 7, 8 and 7,
  // the legacy store's 31 give 8, 8, 8 and 7.
  for (size_t i = 0; i < entries.size(); ++i)
    blocks[i * blocks.size() / entries.size()].push_back(entries[i]);
  store.chainBlocks(blocks, {2, 0, 3, 1});
  return store;
}
